/*
 * Implements the out-of-process client. connect opens a GDBus connection, either to the session
 * bus or to a given address as a message-bus client, and the Client owns that one reference,
 * released by the destructor or by a move assignment. names_with_prefix asks the bus daemon's
 * ListNames, then filters and sorts the result locally. call sends the arguments as a tuple built
 * by tuple_of and accepts only an answer of one string or one boolean. Every other outcome becomes
 * a CallFailure. Each GError is freed by take_message once its text is copied.
 */
#include "velyn_ui/automation/client.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>

#include "wire_value.h"

namespace velyn_ui::automation {

namespace {

// Takes ownership of `error`: it copies the message and then frees the error. A null error yields
// "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

velyn::Result<Client> Client::connect(std::optional<std::string> bus_address) {
  GError* error = nullptr;
  GDBusConnection* bus = bus_address ? g_dbus_connection_new_for_address_sync(
                                           bus_address->c_str(),
                                           GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                           nullptr, nullptr, &error)
                                     : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return velyn::fail(fmt::format("connecting to the session bus: {}", take_message(error)));
  return Client(bus);
}

// The moved-from client holds null, so its destructor releases nothing.
Client::Client(Client&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
// Self-assignment is skipped so that the connection is not released and then taken back.
Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (connection_) g_object_unref(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}
Client::~Client() {
  if (connection_) g_object_unref(connection_);
}

velyn::Result<std::vector<std::string>> Client::names_with_prefix(std::string_view prefix) const {
  GError* error = nullptr;
  // A timeout of -1 means GDBus's default timeout. The expected reply type "(as)" makes an answer
  // of another type come back as an error.
  GVariant* answer = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!answer) return velyn::fail(fmt::format("listing the names on the bus: {}", take_message(error)));
  std::vector<std::string> out;
  GVariantIter* iter = nullptr;
  g_variant_get(answer, "(as)", &iter);
  const gchar* name = nullptr;
  // "&s" borrows each string from `answer`, so matching names are copied before `answer` is
  // released.
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (std::string_view(name).starts_with(prefix)) out.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(answer);
  // Sorted, so callers see the same order whatever order the bus lists names in.
  std::ranges::sort(out);
  return out;
}

std::expected<std::string, CallFailure> Client::call(std::string_view bus_name, std::string_view object_path,
                                                     std::string_view interface, std::string_view method,
                                                     const std::vector<Value>& args,
                                                     std::chrono::milliseconds timeout) const {
  const std::string bus(bus_name), path(object_path), iface(interface), name(method);
  GError* error = nullptr;
  // No reply type is given here, so any answer type is accepted and then checked below. The
  // timeout is narrowed to int milliseconds.
  GVariant* answer = g_dbus_connection_call_sync(connection_, bus.c_str(), path.c_str(), iface.c_str(),
                                                 name.c_str(), tuple_of(args), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, int(timeout.count()), nullptr, &error);
  if (!answer) {
    CallFailure failure;
    // For an error the endpoint sent, the D-Bus error name is recovered and then stripped from the
    // message, leaving only the endpoint's own text. Errors without a remote name leave error_name
    // empty.
    if (gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr) {
      failure.error_name = remote;
      g_free(remote);
      g_dbus_error_strip_remote_error(error);
    }
    failure.message = take_message(error);
    return std::unexpected(std::move(failure));
  }
  std::string out;
  if (g_variant_is_of_type(answer, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    g_variant_get(answer, "(&s)", &text);
    out = text;
  } else if (g_variant_is_of_type(answer, G_VARIANT_TYPE("(b)"))) {
    gboolean flag = FALSE;
    g_variant_get(answer, "(b)", &flag);
    out = flag ? "true" : "false";
  } else {
    // Any other answer type is a failure with an empty error name.
    CallFailure failure{"", fmt::format("{} answered with the unexpected type {}", name,
                                        g_variant_get_type_string(answer))};
    g_variant_unref(answer);
    return std::unexpected(std::move(failure));
  }
  g_variant_unref(answer);
  return out;
}

}  // namespace velyn_ui::automation
