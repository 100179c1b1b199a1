#pragma once
// An application's automation endpoint on the D-Bus session bus: it owns a
// well-known name, exports one object with one interface, and queues every
// method call as a Request that the application serves on its next frame (the
// main loop is woken for it), unless the application answers it at once. Calls arrive on the UI thread's main loop; the
// endpoint never blocks a frame.
//
// Requests whose arguments together exceed kMaxRequestBytes, or whose
// arguments do not match the method's signature, are refused at once with an
// error and never reach the application.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velyn/error.h"
#include "velyn_ui/automation/request.h"

namespace velyn_ui::automation {

inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

struct EndpointNames {
  std::string bus_name;      // "io.example.app.p1234"
  std::string object_path;   // "/io/example/app"
  std::string interface;     // "io.example.app.Automation"
  std::string error_prefix;  // "io.example.app.Error": errors are "<prefix>.<Name>"
};

class Endpoint {
 public:
  // Connects to the bus at `bus_address` (the session bus when none), exports
  // the interface described by `introspection_xml` (one <interface> whose name
  // is names.interface; every method answers one "s" or one "b") and owns the
  // bus name.
  static velyn::Result<std::unique_ptr<Endpoint>> start(EndpointNames names, std::string_view introspection_xml,
                                                       std::optional<std::string> bus_address = std::nullopt);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Called for every call as it arrives, on the UI thread between frames:
  // true when it answered the call (a question about the application's state
  // needs no frame), false to queue it for the next frame.
  using Immediate = std::function<bool(Request&)>;
  void set_immediate(Immediate immediate);

  // The calls received since the last take, in arrival order.
  [[nodiscard]] std::vector<Request> take_requests();
  [[nodiscard]] bool has_requests() const;
  // Emits a signal of the interface with no argument or one string.
  void emit(std::string_view signal, std::optional<std::string_view> argument = std::nullopt);
  [[nodiscard]] const EndpointNames& names() const;

  struct Impl;

 private:
  explicit Endpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velyn_ui::automation
