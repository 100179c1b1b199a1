#pragma once
// Calling an automation endpoint from another process: synchronous GDBus calls
// on the session bus (or a given bus address), for command-line clients that
// never start a window.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velyn/error.h"
#include "velyn_ui/automation/request.h"

typedef struct _GDBusConnection GDBusConnection;

namespace velyn_ui::automation {

struct CallFailure {
  std::string error_name;  // the D-Bus error name, e.g. "io.example.app.Error.NotFound"
  std::string message;     // the endpoint's human-readable text
};

class Client {
 public:
  static velyn::Result<Client> connect(std::optional<std::string> bus_address = std::nullopt);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // The names on the bus that start with `prefix`, sorted.
  [[nodiscard]] velyn::Result<std::vector<std::string>> names_with_prefix(std::string_view prefix) const;
  // Calls `method` with `args` ("s", "b" or "a{ss}" each) and returns its one
  // answer as text ("true" or "false" for a "b"), or the failure the endpoint
  // (or the bus) reported.
  [[nodiscard]] std::expected<std::string, CallFailure> call(std::string_view bus_name, std::string_view object_path,
                                                             std::string_view interface, std::string_view method,
                                                             const std::vector<Value>& args,
                                                             std::chrono::milliseconds timeout) const;

 private:
  explicit Client(GDBusConnection* connection) : connection_(connection) {}
  GDBusConnection* connection_ = nullptr;  // owned reference
};

}  // namespace velyn_ui::automation
