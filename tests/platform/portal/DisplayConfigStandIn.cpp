/*
 * Answers GetCurrentState on a test bus from a GLib loop that runs on a thread of its own. The
 * constructor builds a first state, starts the thread and blocks until run() has registered the
 * object and taken the name, or throws what went wrong there. After that the test's thread changes
 * the state, the silence and reads the count through the public methods, while onCall reads them
 * on the loop's thread, so mutex_ guards what both touch. The destructor stops the loop and joins
 * the thread before it frees what the thread used.
 */
#include "platform/portal/DisplayConfigStandIn.h"

#include "support/BusConnection.h"

#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace tavrin::test {

namespace {

// The method and signal as mutter's interface declares them.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.gnome.Mutter.DisplayConfig">
    <method name="GetCurrentState">
      <arg name="serial" direction="out" type="u"/>
      <arg name="monitors" direction="out" type="a((ssss)a(siiddada{sv})a{sv})"/>
      <arg name="logical_monitors" direction="out" type="a(iiduba(ssss)a{sv})"/>
      <arg name="properties" direction="out" type="a{sv}"/>
    </method>
    <signal name="MonitorsChanged"/>
  </interface>
</node>)xml";

constexpr const char* objectPath = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* interfaceName = "org.gnome.Mutter.DisplayConfig";

}  // namespace

DisplayConfigStandIn::DisplayConfigStandIn(const std::string& address)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  // A state without monitors is set before the thread exists, so onCall never meets a null state_.
  setState({}, logicalLayout);
  std::promise<std::string> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, address, &ready] {
    // GDBus delivers an object's calls in the context that was the thread's default when the
    // object was registered, so this has to precede run().
    g_main_context_push_thread_default(context_);
    try {
      run(address);
      ready.set_value({});
    } catch (const std::exception& error) {
      ready.set_value(error.what());
      g_main_context_pop_thread_default(context_);
      return;
    }
    g_main_loop_run(loop_);
    // The loop has ended, so onCall adds nothing more. Answering consumes each held invocation,
    // and it must happen while the connection still exists.
    for (auto* invocation : held_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoReply", "stand-in gone");
    }
    bus_.reset();
    g_main_context_pop_thread_default(context_);
  });
  // An empty string means the service is up. On failure the thread has to be joined before the
  // throw, since destroying a joinable std::thread terminates the program.
  if (const std::string failure = started.get(); !failure.empty()) {
    thread_.join();
    throw std::runtime_error(failure);
  }
}

DisplayConfigStandIn::~DisplayConfigStandIn() {
  // The quit is queued as a source in the loop's context instead of being called from here. Called
  // directly before g_main_loop_run had begun, it would be lost and the join would never return.
  g_main_context_invoke(
      context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_variant_unref(state_);
}

void DisplayConfigStandIn::run(const std::string& address) {
  bus_ = std::make_unique<BusConnection>(address);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  static const GDBusInterfaceVTable vtable{&DisplayConfigStandIn::onCall, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object behind it.
  g_dbus_connection_register_object(bus_->connection(), objectPath, node->interfaces[0], &vtable, this, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(node);
  // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
  GVariant* reply = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                               g_variant_new("(su)", interfaceName, 4u), "(u)");
  guint32 owner = 0;
  g_variant_get(reply, "(u)", &owner);
  g_variant_unref(reply);
  if (owner != 1) throw std::runtime_error("DisplayConfig stand-in: the name is another's");
}

void DisplayConfigStandIn::onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                  GVariant*, GDBusMethodInvocation* invocation, void* self) {
  auto& standIn = *static_cast<DisplayConfigStandIn*>(self);
  const std::lock_guard lock(standIn.mutex_);
  ++standIn.calls_;
  if (std::string(method) != "GetCurrentState") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  } else if (standIn.silent_) {
    standIn.held_.push_back(invocation);
  } else {
    // The reply takes its own reference, since state_ is not floating, and the same state can
    // answer the next call.
    g_dbus_method_invocation_return_value(invocation, standIn.state_);
  }
}

// The logical entry carries position and scale but no size, so the reader has to work the box out
// from the current mode. A monitor of 2560x1600 at scale 2 is listed with the mode "2560x1600@60"
// and the logical scale 2, not as 1280x800.
void DisplayConfigStandIn::setState(const std::vector<Monitor>& monitors, unsigned layoutMode) {
  GVariantBuilder physical;
  GVariantBuilder logical;
  g_variant_builder_init(&physical, G_VARIANT_TYPE("a((ssss)a(siiddada{sv})a{sv})"));
  g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssss)a{sv})"));
  for (const auto& monitor : monitors) {
    const std::string mode = std::to_string(monitor.modeWidth) + "x" + std::to_string(monitor.modeHeight) + "@60";
    // A second mode that is not current, as every real monitor lists.
    const std::string text =
        "(('" + std::string(monitor.connector) + "', 'MetaVendor', 'MetaProduct', '0x0'), [('" + mode + "', " +
        std::to_string(monitor.modeWidth) + ", " + std::to_string(monitor.modeHeight) +
        ", 60.0, 1.0, [1.0, 2.0], {'is-current': <true>, 'is-preferred': <true>}), ('640x480@60', 640, 480, 60.0, "
        "1.0, [1.0], {})], {'display-name': <'Virtual'>})";
    g_variant_builder_add_value(&physical, g_variant_parse(G_VARIANT_TYPE("((ssss)a(siiddada{sv})a{sv})"),
                                                           text.c_str(), nullptr, nullptr, nullptr));
    // The four strings must equal those of the physical entry above, as they are the only link
    // from a logical monitor to its modes.
    g_variant_builder_add(&logical, "(iidub@a(ssss)@a{sv})", monitor.x, monitor.y, monitor.scale, monitor.transform,
                          monitor.primary ? TRUE : FALSE,
                          g_variant_new_parsed("[(%s, 'MetaVendor', 'MetaProduct', '0x0')]", monitor.connector),
                          g_variant_new_parsed("@a{sv} {}"));
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "layout-mode", g_variant_new_uint32(layoutMode));
  g_variant_builder_add(&properties, "{sv}", "supports-changing-layout-mode", g_variant_new_boolean(FALSE));
  GVariant* state = g_variant_ref_sink(
      g_variant_new("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", 1u, &physical, &logical, &properties));
  // Locked only for the swap, after the new state is complete, so a call is answered with either
  // the old state or the new one.
  const std::lock_guard lock(mutex_);
  if (state_ != nullptr) g_variant_unref(state_);
  state_ = state;
}

void DisplayConfigStandIn::setSilent(bool silent) {
  const std::lock_guard lock(mutex_);
  // Turning silence off affects later calls only; those already in held_ stay there until the
  // thread ends.
  silent_ = silent;
}

void DisplayConfigStandIn::emitMonitorsChanged() {
  // setState sends no signal of its own, so a test sets the new state first and then calls this,
  // or a client that asks at once reads the old one.
  g_dbus_connection_emit_signal(bus_->connection(), nullptr, objectPath, interfaceName, "MonitorsChanged", nullptr, nullptr);
}

int DisplayConfigStandIn::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace tavrin::test
