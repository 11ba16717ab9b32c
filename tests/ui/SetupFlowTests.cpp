#include "ui/SetupFlow.h"
#include "ui/StatusText.h"
#include "ui/Translations.h"

#include "ui/UiHub.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

class SetupFlowTests : public ::testing::Test {
 protected:
  SetupFlowTests() { hub.setTrusted(false); }

  void storeStep(const QVariant& step) { hub.defaults.setValue(SetupFlow::setupStepKey, step); }
  QVariant stored(const char* key) const { return hub.defaults.value(key); }

  test::UiHub hub;
  SetupFlow flow{hub.hub(), hub.defaults};
};

TEST_F(SetupFlowTests, firstLaunch_welcomeWithStartSetupOnly) {
  flow.appear();
  EXPECT_EQ(flow.page(), SetupRules::Page::welcome);
  EXPECT_EQ(flow.primaryTitle(), "Start setup");
  EXPECT_TRUE(flow.primaryEnabled());
  EXPECT_FALSE(flow.backVisible());
  EXPECT_FALSE(flow.setupCompleted());
  EXPECT_EQ(stored(SetupFlow::setupStepKey), 0) << "written even when unchanged";
}

TEST_F(SetupFlowTests, appear_clampsAnyStoredStep) {
  hub.hub().setBluetoothReady(true);
  struct Case {
    QVariant stored;
    int shown;
  };
  for (const Case& c : {Case{9, 1}, Case{-3, 0}, Case{1, 1}, Case{"garbage", 0}, Case{QVariant(), 0},
                        Case{QStringLiteral("99999999999999999999"), 0}}) {
    storeStep(c.stored);
    flow.appear();
    EXPECT_EQ(flow.step(), c.shown) << c.stored.toString().toStdString();
    EXPECT_EQ(stored(SetupFlow::setupStepKey).toLongLong(), c.shown);
  }
}

// The window opens at start-up, before Bluetooth has said anything.
TEST_F(SetupFlowTests, appearBeforeBluetoothReports_keepsThePairingStepUntilBluetoothSaysOtherwise) {
  struct Case {
    bool bluetoothReady;
    int step;
  };
  for (const Case& c : {Case{true, 2}, Case{false, 1}}) {
    test::UiHub fresh;
    fresh.setTrusted(true);
    SetupFlow relaunched{fresh.hub(), fresh.defaults};
    fresh.defaults.setValue(SetupFlow::setupStepKey, 2);
    relaunched.appear();
    EXPECT_EQ(relaunched.page(), SetupRules::Page::pairing) << "not judged before Bluetooth reports";
    fresh.hub().setBluetoothReady(c.bluetoothReady);
    EXPECT_EQ(relaunched.step(), c.step) << c.bluetoothReady;
    EXPECT_EQ(fresh.defaults.value(SetupFlow::setupStepKey).toInt(), c.step);
    // Only the first report clamps; later ones leave the user where they are.
    fresh.hub().setBluetoothReady(true);
    relaunched.selectRow(2);
    fresh.hub().setBluetoothReady(false);
    EXPECT_EQ(relaunched.step(), 2);
  }
}

TEST_F(SetupFlowTests, walkThrough_toReadyPage) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  flow.appear();
  flow.advance();
  flow.advance();
  EXPECT_EQ(flow.page(), SetupRules::Page::pairing);
  EXPECT_FALSE(flow.primaryEnabled()) << "no session yet";
  EXPECT_FALSE(flow.rowEnabled(3));
  flow.advance();
  EXPECT_EQ(flow.step(), 2) << "a disabled button does nothing";

  hub.connectWatch();
  EXPECT_TRUE(flow.primaryEnabled());
  EXPECT_TRUE(flow.rowEnabled(3));
  flow.advance();
  EXPECT_EQ(flow.page(), SetupRules::Page::tryOut);
  EXPECT_EQ(flow.primaryTitle(), "It works. Finish setup");
  EXPECT_FALSE(flow.primaryEnabled());

  hub.sendArm();
  hub.sendMoves(2);
  ASSERT_GT(hub.hub().eventCount(), 0);
  EXPECT_TRUE(flow.primaryEnabled());
  flow.advance();
  EXPECT_EQ(flow.page(), SetupRules::Page::ready);
  EXPECT_TRUE(stored(SetupFlow::setupCompletedKey).toBool());
  EXPECT_EQ(stored(SetupFlow::setupStepKey), 3);
  EXPECT_FALSE(flow.primaryVisible());
  EXPECT_FALSE(flow.backVisible());
}

TEST_F(SetupFlowTests, trustRevokedWhileShown_backToPermissions) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  storeStep(3);
  hub.connectWatch();
  flow.appear();
  ASSERT_EQ(flow.page(), SetupRules::Page::ready);

  hub.setTrusted(false);
  EXPECT_EQ(flow.page(), SetupRules::Page::permissions);
  EXPECT_FALSE(flow.setupCompleted());
  EXPECT_TRUE(flow.backVisible());
  EXPECT_EQ(flow.primaryTitle(), "Continue");
  EXPECT_FALSE(flow.primaryEnabled());

  // Trust coming back changes nothing.
  hub.setTrusted(true);
  EXPECT_EQ(flow.step(), 1);
  EXPECT_FALSE(flow.setupCompleted());
}

TEST_F(SetupFlowTests, trustLostWhileHidden_leavesStoredProgress) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  storeStep(2);
  flow.appear();
  flow.disappear();
  hub.setTrusted(false);
  EXPECT_TRUE(flow.setupCompleted());
  EXPECT_EQ(flow.step(), 2);
}

TEST_F(SetupFlowTests, completedButUntrustedAtLaunch_showsStoredStepWithDoneOnly) {
  hub.hub().setBluetoothReady(true);
  hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  storeStep(1);
  flow.appear();
  EXPECT_EQ(flow.page(), SetupRules::Page::permissions);
  EXPECT_FALSE(flow.primaryVisible());
  EXPECT_FALSE(flow.backVisible());

  // Even the current row clears completion.
  flow.selectRow(1);
  EXPECT_FALSE(flow.setupCompleted());
  EXPECT_TRUE(flow.primaryVisible());
  EXPECT_TRUE(flow.backVisible());
}

TEST_F(SetupFlowTests, pairAnother_leadsToPairingWithBackAndPrimary) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  storeStep(3);
  flow.pairAnother();
  EXPECT_EQ(flow.page(), SetupRules::Page::pairing);
  EXPECT_TRUE(flow.backVisible());
  EXPECT_TRUE(flow.primaryVisible());
  flow.back();
  EXPECT_EQ(flow.step(), 1);
}

TEST_F(SetupFlowTests, confirmReset_resetsThenStartsANewPairing) {
  flow.showPairingCode();
  const QString first = hub.hub().pairingCode();
  ASSERT_EQ(first.size(), 6);
  ASSERT_TRUE(hub.stored.value.has_value());

  flow.confirmReset();
  // Reset first (credential gone), then a fresh attempt with its own code;
  // the other order would leave no code on screen.
  ASSERT_TRUE(hub.settle());
  EXPECT_FALSE(hub.stored.value.has_value());
  EXPECT_EQ(hub.hub().pairingCode().size(), 6);
  EXPECT_FALSE(hub.hub().paired());
}

TEST_F(SetupFlowTests, emergencyStop_disarms) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  hub.connectWatch();
  hub.sendArm();
  ASSERT_TRUE(hub.hub().armed());
  flow.emergencyStop();
  EXPECT_FALSE(hub.hub().armed());
}

// The windows speak of this computer and its input access; the headless
// output keeps the hub's first words, which scripts read.
TEST_F(SetupFlowTests, statusText_saysTheLinuxTruthInTheWindows) {
  using Kind = ReceiverStatus::Kind;
  struct Case {
    ReceiverStatus status;
    const char* windows;
    const char* headless;
  };
  const Case cases[] = {
      {{Kind::controlling}, "Watch is controlling this computer", "Watch is controlling this Mac"},
      {{Kind::accessibilityRequired}, "Input access required", "Accessibility required"},
      {{Kind::pairingLocked}, "Pairing locked. Reset pairing to retry.", "Pairing locked. Reset pairing to retry."},
      {{Kind::serviceError, "No valid service object found"}, "Service error: No valid service object found",
       "Service error: No valid service object found"},
      {{Kind::advertisingError, "Maximum advertisements reached"}, "Advertising error: Maximum advertisements reached",
       "Advertising error: Maximum advertisements reached"},
      {{Kind::escapeKeyboardHeld, "Keyboard B"},
       "Escape on “Keyboard B” cannot stop control: another program holds that keyboard. Escape on another "
       "keyboard still can; or use Emergency Stop, or disarm on the watch.",
       "Escape on “Keyboard B” cannot stop control: another program holds that keyboard. Escape on another "
       "keyboard still can; or use Emergency Stop, or disarm on the watch."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    hub.hub().setStatus(c.status.kind, c.status.detail);
    EXPECT_EQ(flow.statusText(), c.windows);
    EXPECT_EQ(statusText(hub.hub().status(), StatusWording::headless), c.headless);
  }
}

// The keyboards another program holds, named in German too.
TEST_F(SetupFlowTests, heldKeyboardStatuses_nameTheKeyboardInGerman) {
  using Kind = ReceiverStatus::Kind;
  useTranslations(QLocale(QLocale::German, QLocale::Germany));
  const std::pair<Kind, const char*> cases[] = {
      {Kind::escapeKeyboardHeld,
       "Escape auf „Keyboard B“ kann die Steuerung nicht anhalten: Ein anderes Programm belegt diese Tastatur. "
       "Escape auf einer anderen Tastatur kann es weiterhin; oder verwenden Sie den Nothalt oder beenden Sie die "
       "Steuerung auf der Uhr."},
      {Kind::escapeAllKeyboardsHeld,
       "Escape kann die Steuerung nicht anhalten: Ein anderes Programm belegt die Tastatur „Keyboard B“. Die "
       "Steuerung wartet, bis es sie freigibt."},
      {Kind::controllingWithHeldKeyboard,
       "Die Uhr steuert diesen Computer. Escape auf „Keyboard B“ kann sie nicht anhalten: Ein anderes Programm "
       "belegt diese Tastatur. Verwenden Sie Escape auf einer anderen Tastatur, den Nothalt oder beenden Sie die "
       "Steuerung auf der Uhr."},
  };
  for (const auto& [kind, german] : cases) {
    EXPECT_EQ(statusText({kind, "Keyboard B"}), QString::fromUtf8(german)) << int(kind);
  }
  useTranslations(QLocale::c());
}

}  // namespace
}  // namespace tavrin
