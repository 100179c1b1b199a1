#pragma once
// A D-Bus session bus of a test's own: a dbus-daemon started on a socket in a
// private directory, stopped (and the directory removed) on destruction, so
// tests that own names or serve objects never meet the desktop's bus or each
// other.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velyn_ui::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // False when dbus-daemon could not be started.
  [[nodiscard]] bool running() const { return !address_.empty(); }
  // The bus address, for g_dbus_connection_new_for_address_sync or
  // DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  std::filesystem::path dir_;
  pid_t daemon_ = -1;
  std::string address_;
};

}  // namespace velyn_ui::testing
