/*
 * Opens a private bus connection, turns it into a monitor and keeps a record of each incoming
 * message in arrival order. The filter appends records on GDBus's worker thread while the test's
 * thread reads copies, so the list is shared under a mutex. The filter is installed before
 * BecomeMonitor is called, so nothing delivered after the switch is missed. Matching replies to a
 * call is done afterwards, on a copy of the list.
 */
#include "platform/bluez/BusMonitor.h"

#include <gio/gio.h>

#include <mutex>
#include <stdexcept>
#include <utility>

namespace tavrin::test {

namespace {

// GDBus returns null for a header field the message lacks, such as the destination of a broadcast
// signal, and a std::string must not be built from null.
std::string text(const char* value) { return value != nullptr ? value : ""; }

BusMonitor::Kind kindOf(GDBusMessageType type) {
  switch (type) {
    case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
      return BusMonitor::Kind::call;
    case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
      return BusMonitor::Kind::reply;
    case G_DBUS_MESSAGE_TYPE_ERROR:
      return BusMonitor::Kind::error;
    case G_DBUS_MESSAGE_TYPE_SIGNAL:
      return BusMonitor::Kind::signal;
    default:
      return BusMonitor::Kind::other;
  }
}

}  // namespace

// The filter gets a raw pointer to this object, so it lives on the heap at a fixed address.
struct BusMonitor::Connection {
  GDBusConnection* bus = nullptr;
  guint filterID = 0;
  mutable std::mutex mutex;
  std::vector<Message> messages;

  static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer self) {
    // Outgoing messages, such as the BecomeMonitor call itself, pass through unrecorded.
    if (!incoming) {
      return message;
    }
    auto* connection = static_cast<Connection*>(self);
    Message seen;
    seen.type = kindOf(g_dbus_message_get_message_type(message));
    seen.serial = g_dbus_message_get_serial(message);
    seen.replySerial = g_dbus_message_get_reply_serial(message);
    seen.noReplyExpected = (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0;
    seen.sender = text(g_dbus_message_get_sender(message));
    seen.destination = text(g_dbus_message_get_destination(message));
    seen.path = text(g_dbus_message_get_path(message));
    seen.interface = text(g_dbus_message_get_interface(message));
    seen.member = text(g_dbus_message_get_member(message));
    seen.errorName = text(g_dbus_message_get_error_name(message));
    // Worked out before the record is moved into the list. Replies to our own calls must get
    // through, or the synchronous BecomeMonitor call would wait until its timeout. Calls are held
    // back even when addressed to us, so GDBus does not try to answer them.
    const bool forUs = seen.destination == text(g_dbus_connection_get_unique_name(bus)) && seen.type != Kind::call;
    {
      std::lock_guard lock(connection->mutex);
      connection->messages.push_back(std::move(seen));
    }
    // A monitor only watches: what others were sent is not ours to handle.
    if (forUs) {
      return message;
    }
    // The filter owns the reference it was given; returning null drops the message, so the
    // reference is released here.
    g_object_unref(message);
    return nullptr;
  }
};

BusMonitor::BusMonitor(const std::string& address) : connection_(std::make_unique<Connection>()) {
  GError* error = nullptr;
  connection_->bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_->bus == nullptr) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("monitor cannot connect: " + message);
  }
  connection_->filterID = g_dbus_connection_add_filter(connection_->bus, &Connection::filter, connection_.get(), nullptr);
  // "^as" reads a null-terminated array, so the lone null makes an empty list.
  const gchar* noRules[] = {nullptr};  // no rules: every message
  GVariant* result = g_dbus_connection_call_sync(
      connection_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
      "BecomeMonitor", g_variant_new("(^asu)", noRules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (result == nullptr) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot become a monitor: " + message);
  }
  g_variant_unref(result);
}

BusMonitor::~BusMonitor() {
  g_dbus_connection_remove_filter(connection_->bus, connection_->filterID);
  g_dbus_connection_close_sync(connection_->bus, nullptr, nullptr);
  g_object_unref(connection_->bus);
}

// Returns a copy, so callers can iterate without the lock while the filter keeps appending.
std::vector<BusMonitor::Message> BusMonitor::messages() const {
  std::lock_guard lock(connection_->mutex);
  return connection_->messages;
}

std::vector<BusMonitor::Message> BusMonitor::repliesTo(const Message& call) const {
  std::vector<Message> replies;
  for (const Message& message : messages()) {
    // Serials are unique only per sender: if :1.5 and :1.7 both send serial 12, the reply's
    // destination tells their answers apart.
    if ((message.type == Kind::reply || message.type == Kind::error) && message.replySerial == call.serial &&
        message.destination == call.sender) {
      replies.push_back(message);
    }
  }
  return replies;
}

}  // namespace tavrin::test
