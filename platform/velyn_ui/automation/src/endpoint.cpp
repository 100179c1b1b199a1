/*
 * Exports one D-Bus object, owns a bus name for it, and turns each method call into a Request that
 * holds the decoded arguments and a Reply. A call first goes to the optional immediate handler. If
 * that handler does not take it, the call joins the queue in Impl, the frame loop is woken, and
 * the application later drains the queue with take_requests. Reply wraps a Target, which makes
 * exactly one D-Bus return for its invocation. Impl is the user data of the registration, so its
 * destructor first clears the queue, then unregisters the object, then releases the name.
 */
#include "velyn_ui/automation/endpoint.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <deque>

#include "velyn_ui/wake.h"
#include "wire_value.h"

namespace velyn_ui::automation {

// The waiting call: exactly one return is made on its invocation, by ok(),
// fail() or, for a reply dropped unanswered, the destructor.
class Reply::Target {
 public:
  Target(GDBusMethodInvocation* invocation, std::string error_prefix)
      : invocation_(invocation), error_prefix_(std::move(error_prefix)) {}
  ~Target() {
    // If ok() or fail() already ran, invocation_ is null and nothing more is sent, so a call is
    // never answered twice.
    if (invocation_) fail("Dropped", "the application ended the request without answering it");
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  void ok(std::string_view result) {
    // std::exchange nulls invocation_ before the return call, which takes ownership of the
    // invocation.
    g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr),
                                          g_variant_new("(s)", valid_utf8(result).c_str()));
  }
  void ok(bool result) {
    g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), g_variant_new("(b)", gboolean(result)));
  }
  void fail(std::string_view error, std::string_view text) {
    // With the prefix "io.example.Test.Error" and the error "NotFound", the name is
    // "io.example.Test.Error.NotFound".
    const std::string name = fmt::format("{}.{}", error_prefix_, error);
    g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr), name.c_str(),
                                               valid_utf8(text).c_str());
  }

 private:
  GDBusMethodInvocation* invocation_;
  std::string error_prefix_;
};

Reply::Reply() = default;
Reply::Reply(std::unique_ptr<Target> target) : target_(std::move(target)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

void Reply::ok(std::string_view result) {
  // Moving target_ out destroys the Target right after it answers, with invocation_ already null.
  // A second ok() or fail(), or one on a moved-from or default Reply, finds target_ null and does
  // nothing.
  if (target_) std::exchange(target_, nullptr)->ok(result);
}

void Reply::ok(bool result) {
  if (target_) std::exchange(target_, nullptr)->ok(result);
}

void Reply::fail(std::string_view error, std::string_view text) {
  if (target_) std::exchange(target_, nullptr)->fail(error, text);
}

struct Endpoint::Impl {
  EndpointNames names;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint registration = 0;
  std::deque<Request> queue;
  Endpoint::Immediate immediate;

  ~Impl() {
    queue.clear();  // answers every waiting call before the object goes
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    if (info) g_dbus_node_info_unref(info);
    if (connection) {
      // The name goes with the connection of our own; the shared session
      // connection stays open for the process, so the name is released.
      GVariant* released =
          g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", names.bus_name.c_str()),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // The reply to ReleaseName is not checked; only its reference is dropped.
      if (released) g_variant_unref(released);
      // g_bus_get_sync also hands out a reference, so this drops only ours for the shared
      // connection.
      g_object_unref(connection);
    }
  }
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<Endpoint::Impl*>(data);
  // The Reply exists before any check, so every return path answers the call: explicitly through
  // fail(), or with Dropped through the destructor.
  Reply reply(std::make_unique<Reply::Target>(invocation, impl->names.error_prefix));
  // This measures the serialized size of all arguments. A request over the limit (1048576 bytes in
  // the tests) is answered TooLarge and never reaches the application.
  if (g_variant_get_size(parameters) > kMaxRequestBytes) {
    reply.fail("TooLarge", fmt::format("the request is larger than {} bytes", kMaxRequestBytes));
    return;
  }
  Request request{method, values_of(parameters), std::move(reply)};
  // A handler that returns true has dealt with the request. If it left the reply unanswered,
  // destroying the request here sends Dropped.
  if (impl->immediate && impl->immediate(request)) return;
  impl->queue.push_back(std::move(request));
  // The frame loop wakes so that it calls take_requests.
  wake::request_frame();
}

// Takes ownership of error and frees it; a null error gives "unknown error".
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

velyn::Result<std::unique_ptr<Endpoint>> Endpoint::start(EndpointNames names, std::string_view introspection_xml,
                                                       std::optional<std::string> bus_address) {
  auto impl = std::make_unique<Impl>();
  impl->names = std::move(names);
  GError* error = nullptr;
  // A private address gets its own connection, with flags that authenticate and register it with
  // the bus. Without one, the process-wide session connection is shared.
  impl->connection = bus_address
                         ? g_dbus_connection_new_for_address_sync(
                               bus_address->c_str(),
                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                               nullptr, nullptr, &error)
                         : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // On every early return the Impl destructor undoes the steps already done.
  if (!impl->connection) return velyn::fail(fmt::format("connecting to the session bus: {}", error_text(error)));

  // Copied so that the XML is NUL-terminated for GLib.
  const std::string xml(introspection_xml);
  impl->info = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (!impl->info) return velyn::fail(fmt::format("reading the interface description: {}", error_text(error)));
  GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(impl->info, impl->names.interface.c_str());
  if (!interface) return velyn::fail(fmt::format("the interface description lacks {}", impl->names.interface));

  // Static so that the vtable outlives the registration; only method calls are handled, with no
  // property handlers.
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // impl.get() stays valid after impl moves into the Endpoint, because the heap object itself does
  // not move.
  impl->registration = g_dbus_connection_register_object(impl->connection, impl->names.object_path.c_str(), interface,
                                                         &vtable, impl.get(), nullptr, &error);
  if (!impl->registration) {
    return velyn::fail(fmt::format("exporting {}: {}", impl->names.object_path, error_text(error)));
  }

  // Owned synchronously, so a name already taken is an error of start().
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GVariant* answer = g_dbus_connection_call_sync(
      impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", impl->names.bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!answer) return velyn::fail(fmt::format("owning {}: {}", impl->names.bus_name, error_text(error)));
  guint32 result = 0;
  g_variant_get(answer, "(u)", &result);
  g_variant_unref(answer);
  // Any reply other than primary owner counts as taken.
  if (result != kPrimaryOwner) return velyn::fail(fmt::format("the bus name {} is already taken", impl->names.bus_name));
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Endpoint::~Endpoint() = default;

std::vector<Request> Endpoint::take_requests() {
  // The requests are moved out. The clear is still needed because moved-from entries remain, and
  // their empty Replies send nothing when destroyed.
  std::vector<Request> out(std::make_move_iterator(impl_->queue.begin()), std::make_move_iterator(impl_->queue.end()));
  impl_->queue.clear();
  return out;
}

void Endpoint::set_immediate(Immediate immediate) { impl_->immediate = std::move(immediate); }

bool Endpoint::has_requests() const { return !impl_->queue.empty(); }

void Endpoint::emit(std::string_view signal, std::optional<std::string_view> argument) {
  const std::string name(signal);
  // A null parameters value emits the signal with no arguments.
  GVariant* parameters = argument ? g_variant_new("(s)", valid_utf8(*argument).c_str()) : nullptr;
  // A null destination broadcasts the signal to every listener.
  g_dbus_connection_emit_signal(impl_->connection, nullptr, impl_->names.object_path.c_str(),
                                impl_->names.interface.c_str(), name.c_str(), parameters, nullptr);
}

const EndpointNames& Endpoint::names() const { return impl_->names; }

}  // namespace velyn_ui::automation
