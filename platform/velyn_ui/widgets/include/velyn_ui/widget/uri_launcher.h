#pragma once
// Handing an address (a web page, a mail address) to the desktop's default
// application. The call returns at once: the desktop answers later, on the UI
// thread's main loop, and a failure is queued for take_launch_failures(),
// with a frame requested so the widget sees it without waiting for input.
// The default backend is GIO's default handler for the URI's scheme; tests
// install a FakeUriLauncher, and end-to-end tests name a command in
// VELYN_URI_HANDLER, which is then run with the address as its one argument
// (no shell) instead of the desktop's handler. UI thread only.
#include <string>
#include <string_view>
#include <vector>

namespace velyn_ui::uri_launch {

class UriLauncher {
 public:
  virtual ~UriLauncher() = default;
  // Starts opening `uri`; false with `error` set when it could not even start.
  virtual bool launch(const std::string& uri, std::string& error) = 0;
};

// Starts opening `uri` with the installed backend; false (and the failure
// queued) when it could not start.
bool open_uri(const std::string& uri);

// Failures queued since the last call, oldest first, as readable texts.
std::vector<std::string> take_launch_failures();

// The desktop's handler (or the VELYN_URI_HANDLER command).
UriLauncher& system_uri_launcher();

// Replaces the backend (null restores the system one); returns the previous one.
UriLauncher* install_uri_launcher(UriLauncher* launcher);

// Records what it was asked to open; refuses on request.
class FakeUriLauncher final : public UriLauncher {
 public:
  bool refuse = false;
  std::vector<std::string> launched;
  bool launch(const std::string& uri, std::string& error) override;
};

class ScopedUriLauncher {
 public:
  explicit ScopedUriLauncher(UriLauncher& launcher) : previous_(install_uri_launcher(&launcher)) {}
  ~ScopedUriLauncher() { install_uri_launcher(previous_); }
  ScopedUriLauncher(const ScopedUriLauncher&) = delete;
  ScopedUriLauncher& operator=(const ScopedUriLauncher&) = delete;

 private:
  UriLauncher* previous_;
};

// Queues a failure text (backends whose answer comes later).
void report_launch_failure(std::string text);

}  // namespace velyn_ui::uri_launch
