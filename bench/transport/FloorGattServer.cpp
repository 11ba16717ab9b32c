/*
 * Offers a tiny GATT application to bluetoothd over libdbus and turns each write to its
 * characteristic into one pointer motion. The constructor starts a thread in run(), which
 * connects, installs handle() as a message filter, asks bluetoothd to register the application and
 * then dispatches messages until the destructor stops it. bluetoothd reads the object tree through
 * GetManagedObjects before it answers the registration, so the same loop has to serve that call
 * while its own is still pending. Other threads share only the atomic state, stop flag and write
 * count with it.
 */
#include "transport/FloorGattServer.h"

#include "output/XMotionProbe.h"
#include "platform/x11/X11Connection.h"
#include "protocol/MouseWire.h"

#include <dbus/dbus.h>

#include <memory>
#include <string_view>
#include <utility>

namespace tavrin::bench {

namespace {

// The paths are nested because an ObjectManager reports the objects below its own path. The tree
// sent to bluetoothd and the checks in handle() must use the same strings.
constexpr const char* root = "/floor";
constexpr const char* servicePath = "/floor/service0";
constexpr const char* characteristicPath = "/floor/service0/char0";
// As the receiver registers its command characteristic.
constexpr const char* commandFlags[] = {"write-without-response", "encrypt-write"};

// Deleter for a private connection, which libdbus requires its owner to close before the last
// reference is dropped.
struct Connection {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};

// Appends one {sv} entry. The type code doubles as the variant's signature, 's' becoming "s", so
// only basic types fit. The value is passed by address, which for a string means a pointer to the
// char pointer.
void appendVariant(DBusMessageIter& dict, const char* key, int type, const void* value) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  const char signature[2] = {static_cast<char>(type), '\0'};
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
}

// An array of strings is a container, which appendVariant() cannot write, so this entry is built
// by hand with the signature "as".
void appendFlags(DBusMessageIter& dict) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  DBusMessageIter array;
  const char* key = "Flags";
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
  for (const char* flag : commandFlags) {
    dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &flag);
  }
  dbus_message_iter_close_container(&variant, &array);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
}

// One object of GetManagedObjects' a{oa{sa{sv}}}: its one interface's properties.
template <class Fill>
void appendObject(DBusMessageIter& objects, const char* path, const char* interface, Fill fill) {
  DBusMessageIter object;
  DBusMessageIter interfaces;
  DBusMessageIter entry;
  DBusMessageIter properties;
  dbus_message_iter_open_container(&objects, DBUS_TYPE_DICT_ENTRY, nullptr, &object);
  dbus_message_iter_append_basic(&object, DBUS_TYPE_OBJECT_PATH, &path);
  dbus_message_iter_open_container(&object, DBUS_TYPE_ARRAY, "{sa{sv}}", &interfaces);
  dbus_message_iter_open_container(&interfaces, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &interface);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "{sv}", &properties);
  // The callback adds whole entries to the open a{sv} and must close whatever it opens, since the
  // containers are closed below from the innermost out.
  fill(properties);
  dbus_message_iter_close_container(&entry, &properties);
  dbus_message_iter_close_container(&interfaces, &entry);
  dbus_message_iter_close_container(&object, &interfaces);
  dbus_message_iter_close_container(&objects, &object);
}

// The caller owns the returned reply. The strings are static so that the captureless lambdas can
// use them, and they give libdbus the terminated text it needs.
DBusMessage* managedObjects(DBusMessage* call) {
  static const std::string service(MouseWire::service);
  static const std::string command(MouseWire::command);
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter body;
  DBusMessageIter objects;
  dbus_message_iter_init_append(reply, &body);
  dbus_message_iter_open_container(&body, DBUS_TYPE_ARRAY, "{oa{sa{sv}}}", &objects);
  appendObject(objects, servicePath, "org.bluez.GattService1", [](DBusMessageIter& properties) {
    const char* uuid = service.c_str();
    // libdbus reads a boolean as a 32-bit dbus_bool_t; the address of a C++ bool would be too
    // narrow.
    const dbus_bool_t primary = TRUE;
    appendVariant(properties, "UUID", DBUS_TYPE_STRING, &uuid);
    appendVariant(properties, "Primary", DBUS_TYPE_BOOLEAN, &primary);
  });
  appendObject(objects, characteristicPath, "org.bluez.GattCharacteristic1", [](DBusMessageIter& properties) {
    const char* uuid = command.c_str();
    appendVariant(properties, "UUID", DBUS_TYPE_STRING, &uuid);
    // This path ties the characteristic to its service, so it must equal the one the service
    // object was listed under.
    appendVariant(properties, "Service", DBUS_TYPE_OBJECT_PATH, &servicePath);
    appendFlags(properties);
  });
  dbus_message_iter_close_container(&body, &objects);
  return reply;
}

// What handle() gets through its void pointer. It owns nothing and lives on run()'s stack, so the
// filter must be removed before run() returns.
struct Handler {
  X11Connection* x;
  std::atomic<std::uint64_t>* writes;
  std::int16_t centreX;
  std::int16_t centreY;
};

// Runs on the server's thread for messages that run() dispatches. Anything but a method call is
// left to libdbus; a method call is reported as handled even when no reply is sent, so that
// libdbus adds no error of its own.
DBusHandlerResult handle(DBusConnection* connection, DBusMessage* message, void* data) {
  auto& handler = *static_cast<Handler*>(data);
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  DBusMessage* reply = nullptr;
  if (dbus_message_is_method_call(message, "org.bluez.GattCharacteristic1", "WriteValue") &&
      dbus_message_has_path(message, characteristicPath)) {
    // Back and forth, so that every write moves the pointer.
    const auto n = handler.writes->fetch_add(1);
    // fetch_add returns the count before this write: on a screen 1920 wide, write 0 goes to x 964,
    // write 1 to 956, and so on in turn.
    bareMotion(*handler.x, static_cast<std::int16_t>(handler.centreX + (n % 2 == 0 ? 4 : -4)), handler.centreY);
    if (!dbus_message_get_no_reply(message)) {
      reply = dbus_message_new_method_return(message);
    }
  } else if (dbus_message_is_method_call(message, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects") &&
             dbus_message_has_path(message, root)) {
    reply = managedObjects(message);
  } else if (!dbus_message_get_no_reply(message)) {
    reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not here");
  }
  if (reply != nullptr) {
    // Sending takes a reference of its own, so the one held here is released afterwards.
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace

// The thread starts inside the initialiser list. That works because thread_ is declared last, so
// every member run() uses already exists.
FloorGattServer::FloorGattServer(std::string busAddress, std::string display)
    : busAddress_(std::move(busAddress)), display_(std::move(display)), thread_([this] { run(); }) {}

// An idle loop wakes at least every 50 ms and then sees the flag. The join keeps the members alive
// until run() has finished with them.
FloorGattServer::~FloorGattServer() {
  stopping_ = true;
  thread_.join();
}

void FloorGattServer::run() {
  X11Connection x(display_);
  DBusError error;
  dbus_error_init(&error);
  std::unique_ptr<DBusConnection, Connection> connection(dbus_connection_open_private(busAddress_.c_str(), &error));
  // The tests short-circuit, so the bus registration is tried only on an open connection. On
  // failure the thread ends at once and failed() stays true.
  if (x.broken() || !connection || !dbus_bus_register(connection.get(), &error)) {
    dbus_error_free(&error);
    state_ = State::failed;
    return;
  }
  // Losing the bus then ends the loop below instead of the whole process.
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  // A row of its own, below the centre where the receiver's moves start.
  Handler handler{&x, &writes_, static_cast<std::int16_t>(x.screen()->width_in_pixels / 2),
                  static_cast<std::int16_t>(x.screen()->height_in_pixels / 2 + 100)};
  // The filter goes in before the registration is sent, so that bluetoothd's GetManagedObjects
  // finds it in place.
  dbus_connection_add_filter(connection.get(), handle, &handler, nullptr);

  DBusMessage* call = dbus_message_new_method_call("org.bluez", "/org/bluez/hci0", "org.bluez.GattManager1",
                                                   "RegisterApplication");
  DBusMessageIter body;
  DBusMessageIter options;
  dbus_message_iter_init_append(call, &body);
  dbus_message_iter_append_basic(&body, DBUS_TYPE_OBJECT_PATH, &root);
  // The options are empty, but the a{sv} argument must still be present for the call's signature
  // to match.
  dbus_message_iter_open_container(&body, DBUS_TYPE_ARRAY, "{sv}", &options);
  dbus_message_iter_close_container(&body, &options);
  DBusPendingCall* pending = nullptr;
  // Sent without blocking, because the reply depends on calls that only the loop below can answer.
  dbus_connection_send_with_reply(connection.get(), call, &pending, 10000);
  dbus_message_unref(call);

  while (!stopping_ && dbus_connection_read_write_dispatch(connection.get(), 50)) {
    if (pending != nullptr && dbus_pending_call_get_completed(pending)) {
      DBusMessage* reply = dbus_pending_call_steal_reply(pending);
      // An error reply counts as a refusal, yet the loop goes on serving until it is stopped.
      state_ = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN ? State::registered : State::failed;
      dbus_message_unref(reply);
      dbus_pending_call_unref(pending);
      // Clearing the pointer makes the reply be handled once and keeps the release after the loop
      // from dropping it again.
      pending = nullptr;
    }
  }
  // Reached when the loop ended before an answer was taken; the state then remains asking.
  if (pending != nullptr) {
    dbus_pending_call_unref(pending);
  }
  // libdbus finds the filter by the same function and data pair. It is removed here because
  // handler is destroyed before the connection closes.
  dbus_connection_remove_filter(connection.get(), handle, &handler);
}

}  // namespace tavrin::bench
