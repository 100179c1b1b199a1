/*
 * Opens a URI through the desktop's default application via GIO or, when the VELYN_URI_HANDLER
 * environment variable is set and non-empty, by spawning that command with the URI as its single
 * argument. open_uri goes through whichever launcher install_uri_launcher last put in place, else
 * the static system launcher. Failures found at once and those the desktop reports later through
 * its callback land in one shared list, each requesting a frame so the UI can collect them with
 * take_launch_failures.
 */
#include "velyn_ui/widget/uri_launcher.h"

#include <gio/gio.h>

#include <cstdlib>
#include <utility>

#include "velyn_ui/wake.h"

namespace velyn_ui::uri_launch {

namespace {

UriLauncher* installed = nullptr;
std::vector<std::string> failures;  // UI thread only, like every call here

UriLauncher& current() { return installed ? *installed : system_uri_launcher(); }

void launched_by_desktop(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  // The desktop answers only after the launch; a failure that comes without a GError still queues
  // a fixed message.
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    report_launch_failure(error ? error->message : "the desktop has no application for it");
    if (error) g_error_free(error);
  }
}

class SystemUriLauncher final : public UriLauncher {
 public:
  bool launch(const std::string& uri, std::string& error) override {
    // A command named for tests stands in for the desktop's handler.
    if (const char* handler = std::getenv("VELYN_URI_HANDLER"); handler != nullptr && *handler != '\0') {
      gchar* argv[] = {const_cast<gchar*>(handler), const_cast<gchar*>(uri.c_str()), nullptr};
      GError* spawn_error = nullptr;
      const bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                         &spawn_error);
      if (!started) {
        error = spawn_error ? spawn_error->message : "the handler could not be started";
        if (spawn_error) g_error_free(spawn_error);
      }
      return started;
    }
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched_by_desktop, nullptr);
    // True only means the request went out; a later refusal arrives through launched_by_desktop,
    // not through this return value.
    return true;
  }
};

}  // namespace

void report_launch_failure(std::string text) {
  failures.push_back(std::move(text));
  wake::request_frame();
}

bool open_uri(const std::string& uri) {
  std::string error;
  if (current().launch(uri, error)) return true;
  report_launch_failure(error.empty() ? "it could not be handed to the desktop" : error);
  return false;
}

// Hands over the queued texts and leaves the list empty, so each failure is taken once.
std::vector<std::string> take_launch_failures() { return std::exchange(failures, {}); }

UriLauncher& system_uri_launcher() {
  static SystemUriLauncher launcher;
  return launcher;
}

// Returns the launcher it replaces so a caller can put it back; installing nullptr falls back to
// the system launcher.
UriLauncher* install_uri_launcher(UriLauncher* launcher) { return std::exchange(installed, launcher); }

bool FakeUriLauncher::launch(const std::string& uri, std::string& error) {
  if (refuse) {
    error = "refused by the test";
    return false;
  }
  launched.push_back(uri);
  return true;
}

}  // namespace velyn_ui::uri_launch
