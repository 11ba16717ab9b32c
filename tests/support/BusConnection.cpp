/*
 * Wraps a blocking GDBus connection so that GLib errors surface as C++ exceptions. The constructor
 * connects, call() sends one method call and waits for its reply, and nameHasOwner() builds on
 * call(). On failure the constructor and call() pass their GError to fail(), which frees it and
 * throws.
 */
#include "support/BusConnection.h"

#include <stdexcept>

namespace tavrin::test {

namespace {

[[noreturn]] void fail(const char* what, GError* error) {
  std::string message = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
  // The text is copied into message first, since clearing the error frees it.
  g_clear_error(&error);
  throw std::runtime_error(message);
}

}  // namespace

BusConnection::BusConnection(const std::string& address) {
  GError* error = nullptr;
  // The message bus flag makes GDBus say Hello to the daemon and get a unique name, without which
  // a bus routes no calls.
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) fail("connect to the test bus", error);
}

BusConnection::~BusConnection() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

GVariant* BusConnection::call(const char* destination, const char* path, const char* interface, const char* method,
                              GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  // Without auto-start, a call to an absent service fails instead of launching one. A reply of
  // another type than replyType also counts as an error; the wait is at most 10 seconds.
  GVariant* reply = g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                                replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (reply == nullptr) fail(method, error);
  return reply;
}

bool BusConnection::nameHasOwner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()), "(b)");
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace tavrin::test
