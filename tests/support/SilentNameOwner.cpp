/*
 * Claims a name on a bus and then dispatches nothing, so calls sent to that name get no reply. The
 * connection holds the name until the destructor closes it.
 */
#include "support/SilentNameOwner.h"

#include <dbus/dbus.h>

#include <stdexcept>

namespace tavrin::test {

SilentNameOwner::SilentNameOwner(const std::string& busAddress, const std::string& name) {
  DBusError error;
  dbus_error_init(&error);
  // Private, so that no one else dispatches (and answers) on it.
  connection_ = dbus_connection_open_private(busAddress.c_str(), &error);
  if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
    // Copied first, because dbus_error_free releases the message.
    std::string why = error.message != nullptr ? error.message : "no connection";
    dbus_error_free(&error);
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
    throw std::runtime_error("cannot reach the bus: " + why);
  }
  // Keeps libdbus from ending the test process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  // Without queueing, a taken name fails at once and leaves `error` unset, hence the fallback
  // text.
  const int owned = dbus_bus_request_name(connection_, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::string why = error.message != nullptr ? error.message : "the name is taken";
    dbus_error_free(&error);
    // The destructor does not run after a throwing constructor, so the connection is released
    // here.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    throw std::runtime_error("cannot own " + name + ": " + why);
  }
}

SilentNameOwner::~SilentNameOwner() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

}  // namespace tavrin::test
