/*
 * Hands hand-built D-Bus method calls straight to BluezAgent::handle and checks the outcome it
 * returns, with no bus involved. The tests give the agent an adapter path, a lookup that turns a
 * device path into a BluezDevice, and a BluezBondingWindow that the test keeps. That window is
 * shared state: opening or closing it in the test changes what the agent's next call gets. An
 * outcome is judged by its reply message and by its bondAccepted and bondRefused flags.
 */
#include "platform/bluez/BluezAgent.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

const QString adapter = QStringLiteral("/org/bluez/hci0");

// The message is not sent anywhere: handle receives it as built, and only the method name and the
// arguments differ from call to call.
QDBusMessage agentCall(const char* method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.1"), QStringLiteral("/dev/tavrin/receiver/agent"),
                                                     QStringLiteral("org.bluez.Agent1"), QLatin1String(method));
  call.setArguments(arguments);
  return call;
}

// The wrapper gives the argument the D-Bus type of an object path. A bare QString would count as a
// string, which the last check of the first test uses on purpose.
QVariant path(const QString& value) { return QVariant::fromValue(QDBusObjectPath(value)); }

TEST(BluezAgentTests, justWorksBonding_onlyForLowEnergyDevicesOfOurAdapter) {
  // The second and third entries both have public addresses and differ, apart from the address
  // itself, only in the last flag, so that flag decides between accepted and refused.
  const std::map<QString, BluezDevice> devices = {
      {adapter + "/dev_5A_00_00_00_00_01", {adapter + "/dev_5A_00_00_00_00_01", adapter, "5A:00:00:00:00:01", "random", true, false, false}},
      {adapter + "/dev_F0_00_00_00_00_02", {adapter + "/dev_F0_00_00_00_00_02", adapter, "F0:00:00:00:00:02", "public", true, false, false}},
      {adapter + "/dev_A0_00_00_00_00_03", {adapter + "/dev_A0_00_00_00_00_03", adapter, "A0:00:00:00:00:03", "public", true, false, true}},
      {"/org/bluez/hci1/dev_5A_00_00_00_00_04", {"/org/bluez/hci1/dev_5A_00_00_00_00_04", "/org/bluez/hci1", "5A:00:00:00:00:04", "random", true, false, false}},
  };
  BluezBondingWindow window;
  const BluezAgent agent(
      adapter,
      [&](const QString& device) -> std::optional<BluezDevice> {
        // A path missing from the map gives nullopt, which is how the device ending in 09 becomes
        // unknown to the agent.
        const auto found = devices.find(device);
        return found == devices.end() ? std::nullopt : std::optional(found->second);
      },
      window);
  const std::vector<std::pair<QString, bool>> cases = {
      {adapter + "/dev_5A_00_00_00_00_01", true},             // random address: LE
      {adapter + "/dev_F0_00_00_00_00_02", true},             // public, never seen over BR/EDR
      {adapter + "/dev_A0_00_00_00_00_03", false},            // has a class of device: BR/EDR
      {"/org/bluez/hci1/dev_5A_00_00_00_00_04", false},       // another adapter
      {adapter + "/dev_5A_00_00_00_00_09", false},            // unknown device
  };
  for (const auto& [device, accepted] : cases) {
    // The first device accepted takes the window for itself. Without reopening, device 02 would be
    // refused for coming second and not be judged by its address.
    window.open();  // a fresh window for each
    const auto outcome = agent.handle(agentCall("RequestAuthorization", {path(device)}));
    EXPECT_EQ(outcome.bondAccepted, accepted) << device.toStdString();
    EXPECT_EQ(outcome.reply.type(), accepted ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
    EXPECT_EQ(outcome.bondRefused, !accepted) << device.toStdString();
    if (!accepted) {
      EXPECT_EQ(outcome.reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    }
  }
  // With the window open, a string in place of the object path must still not lead to a bond.
  window.open();
  EXPECT_FALSE(agent.handle(agentCall("RequestAuthorization", {QStringLiteral("not a path")})).bondAccepted);
}

TEST(BluezAgentTests, justWorksBonding_onlyForTheFirstDeviceWhileTheWindowIsOpen) {
  BluezBondingWindow window;
  const BluezAgent agent(
      adapter,
      [](const QString& device) {
        // Whatever path is asked about becomes a random-address device of our adapter, so the
        // window alone decides. The last 17 characters of the path are the address:
        // 5A_00_00_00_00_01 becomes 5A:00:00:00:00:01.
        return std::optional(BluezDevice{device, adapter, device.right(17).replace('_', ':'), "random", true, false, false});
      },
      window);
  const QString first = adapter + "/dev_5A_00_00_00_00_01";
  const QString second = adapter + "/dev_5A_00_00_00_00_02";
  enum class Step { ask, open, close };
  struct Case {
    Step step;
    QString device;
    bool accepted;
    const char* what;
  };
  // The rows run in order on one window, and each ask depends on the rows before it. Rows that
  // open or close the window use neither the device nor the expected result.
  const std::vector<Case> steps = {
      {Step::ask, first, false, "no window open"},
      {Step::open, {}, false, ""},
      {Step::ask, first, true, "the first device of the window"},
      {Step::ask, first, true, "the same device again"},
      {Step::ask, second, false, "a second device in the same window"},
      {Step::close, {}, false, ""},
      {Step::ask, first, false, "the window closed"},
      {Step::open, {}, false, ""},
      {Step::ask, second, true, "a new window: the first that asks"},
      {Step::ask, first, false, "and only it"},
  };
  for (const Case& c : steps) {
    if (c.step == Step::open) {
      window.open();
      continue;
    }
    if (c.step == Step::close) {
      window.close();
      continue;
    }
    const auto outcome = agent.handle(agentCall("RequestAuthorization", {path(c.device)}));
    EXPECT_EQ(outcome.bondAccepted, c.accepted) << c.what;
    EXPECT_EQ(outcome.bondRefused, !c.accepted) << c.what;
    // A normal reply carries no error name, so one comparison covers both outcomes.
    EXPECT_EQ(outcome.reply.errorName(), c.accepted ? QString() : QStringLiteral("org.bluez.Error.Rejected")) << c.what;
  }
}

TEST(BluezAgentTests, everythingButJustWorks_isRefused) {
  BluezBondingWindow window;
  window.open();
  const BluezAgent agent(
      adapter,
      [](const QString&) {
        // This is the kind of device the first test accepts, and the window is open, so a refusal
        // below is due to the method alone.
        return std::optional(
            BluezDevice{adapter + "/dev_5A_00_00_00_00_01", adapter, "5A:00:00:00:00:01", "random", true, false, false});
      },
      window);
  const QVariant device = path(adapter + "/dev_5A_00_00_00_00_01");
  // The arguments have the types Agent1 declares; the u suffix makes the passkey an unsigned
  // integer, not a signed one.
  const std::vector<std::pair<const char*, QVariantList>> refused = {
      {"RequestPinCode", {device}},
      {"DisplayPinCode", {device, QStringLiteral("0000")}},
      {"RequestPasskey", {device}},
      {"RequestConfirmation", {device, 123456u}},
      {"AuthorizeService", {device, QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb")}},
  };
  for (const auto& [method, arguments] : refused) {
    const auto outcome = agent.handle(agentCall(method, arguments));
    EXPECT_EQ(outcome.reply.errorName(), QStringLiteral("org.bluez.Error.Rejected")) << method;
    EXPECT_FALSE(outcome.bondAccepted) << method;
  }
  // These two ask for no decision, so they get a normal reply even though nothing is accepted.
  for (const char* method : {"Release", "Cancel"}) {
    EXPECT_EQ(agent.handle(agentCall(method, {})).reply.type(), QDBusMessage::ReplyMessage) << method;
  }
  // A method the interface does not have gets the standard D-Bus error, which a caller can tell
  // from a refusal.
  EXPECT_EQ(agent.handle(agentCall("Explode", {})).reply.errorName(),
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
}

}  // namespace
}  // namespace tavrin
