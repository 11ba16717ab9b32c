/*
 * Checks the setup window's steps and the texts it shows. A stored step, a completed flag, the
 * Bluetooth state, input trust and the watch session together decide the page, which rows and
 * buttons can be used, and where a stored step is clamped. Trust and Bluetooth reports reach the
 * flow through the hub, and how it reacts depends on whether appear() has been called and
 * disappear() has not. The later tests cover resetting the pairing, the emergency stop, and the
 * status and Escape texts in English and German.
 */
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

// The flow is declared after the hub because it is built from the hub and its defaults; members
// are made in this order and destroyed in reverse.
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

// With Bluetooth ready but no trust, the furthest reachable step is 1, so 9 becomes 1 and -3
// becomes 0. Text that is no number and a missing value read as 0, and so does the 20-digit
// string, which overflows a 64-bit integer. The corrected step is also written back.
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
  // Both start at stored step 2. Bluetooth ready keeps it; Bluetooth not ready moves it back to
  // step 1, the permissions page.
  for (const Case& c : {Case{true, 2}, Case{false, 1}}) {
    // A new hub per case, since a hub that has already reported Bluetooth would not give the flow
    // a first report.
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
  // The row for the try-out step follows the same condition as the button: both open once the
  // watch is connected.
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

  // The try-out step can be finished only after a command has arrived, which is what the event
  // count shows.
  hub.sendArm();
  hub.sendMoves(2);
  ASSERT_GT(hub.hub().eventCount(), 0);
  EXPECT_TRUE(flow.primaryEnabled());
  flow.advance();
  EXPECT_EQ(flow.page(), SetupRules::Page::ready);
  EXPECT_TRUE(stored(SetupFlow::setupCompletedKey).toBool());
  // Step 3 serves both the try-out and the ready page; the completed flag tells them apart.
  EXPECT_EQ(stored(SetupFlow::setupStepKey), 3);
  EXPECT_FALSE(flow.primaryVisible());
  EXPECT_FALSE(flow.backVisible());
}

// The desktop's consent dialog comes when the user reaches input access,
// once per run, not over the welcome page; a hidden window asks nothing.
TEST_F(SetupFlowTests, inputAccess_isAskedOnArrivalAtItsStep_once) {
  hub.hub().setBluetoothReady(true);
  const int before = hub.trust->requests;  // the fixture's own answer
  flow.appear();
  EXPECT_EQ(hub.trust->requests - before, 0) << "nothing asked over the welcome page";
  flow.advance();
  ASSERT_EQ(flow.page(), SetupRules::Page::permissions);
  EXPECT_EQ(hub.trust->requests - before, 1);
  flow.back();
  flow.advance();
  EXPECT_EQ(hub.trust->requests - before, 1) << "the user asks again with Grant access";
  flow.grantAccess();
  EXPECT_EQ(hub.trust->requests - before, 2);
}

TEST_F(SetupFlowTests, inputAccess_relaunchOnItsStep_asksWhenShown_notBefore) {
  storeStep(1);
  const int before = hub.trust->requests;
  // A second flow on the same hub and defaults that has not appeared: even selecting the
  // permissions row sends no request until appear() runs.
  SetupFlow hidden{hub.hub(), hub.defaults};
  hidden.selectRow(1);
  EXPECT_EQ(hub.trust->requests - before, 0) << "not shown";
  hidden.appear();
  EXPECT_EQ(hidden.page(), SetupRules::Page::permissions);
  EXPECT_EQ(hub.trust->requests - before, 1);
}

TEST_F(SetupFlowTests, trustRevokedWhileShown_backToPermissions) {
  hub.hub().setBluetoothReady(true);
  hub.setTrusted(true);
  hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  storeStep(3);
  hub.connectWatch();
  flow.appear();
  ASSERT_EQ(flow.page(), SetupRules::Page::ready);

  // The flow hears this from the hub while shown: it goes back to step 1 and clears the completed
  // flag, so returning trust alone does not bring the ready page back.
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
  // Hidden, the flow doesn't act on a loss of trust; compare the test above, where the same loss
  // moves it back and clears completion.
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
  // Called without appear() first. Stored step 3 and completion would mean the ready page; instead
  // the flow goes to step 2 with both buttons visible, so back() leads to step 1.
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
  // At this point a credential is stored too, which gives the reset below something to remove.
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
  // Guards the test: without an armed hub, the last check would pass even if the stop did nothing.
  ASSERT_TRUE(hub.hub().armed());
  flow.emergencyStop();
  EXPECT_FALSE(hub.hub().armed());
}

// Both speak of this computer; the windows of input access, the headless
// output of "Accessibility", which scripts read.
TEST_F(SetupFlowTests, statusText_saysTheLinuxTruthInTheWindows) {
  using Kind = ReceiverStatus::Kind;
  // English's own translation holds the plural forms.
  useTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  // The detail of a status is plain text: for a wrong code the number of attempts left, which
  // picks the plural form ("4" gives "attempts", "1" gives "attempt"), for errors the message
  // appended after the colon. Among these cases only missing input access is worded differently
  // for the two audiences.
  struct Case {
    ReceiverStatus status;
    const char* windows;
    const char* headless;
  };
  const Case cases[] = {
      {{Kind::controlling}, "Watch is controlling this computer", "Watch is controlling this computer"},
      {{Kind::wrongCode, "4"}, "Wrong code. 4 attempts left: enter the code on the watch again.",
       "Wrong code. 4 attempts left: enter the code on the watch again."},
      {{Kind::wrongCode, "1"}, "Wrong code. 1 attempt left: enter the code on the watch again.",
       "Wrong code. 1 attempt left: enter the code on the watch again."},
      {{Kind::accessibilityRequired}, "Input access required", "Accessibility required"},
      {{Kind::pairingLocked}, "Pairing locked. Reset pairing to retry.", "Pairing locked. Reset pairing to retry."},
      {{Kind::serviceError, "No valid service object found"}, "Service error: No valid service object found",
       "Service error: No valid service object found"},
      {{Kind::advertisingError, "Maximum advertisements reached"}, "Advertising error: Maximum advertisements reached",
       "Advertising error: Maximum advertisements reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    hub.hub().setStatus(c.status.kind, c.status.detail);
    EXPECT_EQ(flow.statusText(), c.windows);
    EXPECT_EQ(statusText(hub.hub().status(), StatusWording::headless), c.headless);
  }
}

// What Escape cannot do is a line of its own, which leaves the status alone.
TEST_F(SetupFlowTests, escapeText_isItsOwnLine_andTheStatusStays) {
  hub.hub().setStatus(ReceiverStatus::Kind::waitingForWatch);
  EXPECT_EQ(flow.escapeText(), "");
  int changes = 0;
  QObject::connect(&flow, &SetupFlow::changed, [&] { ++changes; });
  hub.hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(flow.escapeText(), "Escape cannot stop control in this session: use Emergency Stop, or disarm on the watch.");
  EXPECT_EQ(flow.statusText(), "Waiting for watch");
  // Here the text is asked for directly: true gives the text for no usable Escape at all, and the
  // headless wording names the stop command where the window names Emergency Stop.
  EXPECT_EQ(escapeStopText(true, {}, StatusWording::headless),
            "Escape cannot stop control in this session: use the stop command, or disarm on the watch.");
  hub.hub().setEscapeStop(MouseReceiver::EscapeStop::listening);
  EXPECT_EQ(flow.escapeText(), "");

  // A keyboard another program holds, while the others still stop control.
  hub.hub().setHeldKeyboards({"Keyboard B"});
  EXPECT_EQ(flow.escapeText(), "Escape on “Keyboard B” cannot stop control: another program holds that keyboard. "
                               "Escape on another keyboard still can; or use Emergency Stop, or disarm on the watch.");
  EXPECT_EQ(flow.statusText(), "Waiting for watch");
  hub.hub().setHeldKeyboards({});
  EXPECT_EQ(flow.escapeText(), "");
}

// The keyboards another program holds, named in German too.
TEST_F(SetupFlowTests, heldKeyboardStatuses_nameTheKeyboardInGerman) {
  using Kind = ReceiverStatus::Kind;
  useTranslations(QLocale(QLocale::German, QLocale::Germany));
  // With false and a name, the text is about that one keyboard, not about Escape as a whole.
  EXPECT_EQ(escapeStopText(false, QStringLiteral("Keyboard B")),
            QString::fromUtf8("Escape auf „Keyboard B“ kann die Steuerung nicht anhalten: Ein anderes Programm belegt "
                              "diese Tastatur. Escape auf einer anderen Tastatur kann es weiterhin; oder verwenden Sie "
                              "den Nothalt oder beenden Sie die Steuerung auf der Uhr."));
  // This status is the stronger case: no keyboard is left for Escape, so control waits until the
  // named one is released.
  EXPECT_EQ(statusText({Kind::escapeAllKeyboardsHeld, "Keyboard B"}),
            QString::fromUtf8("Escape kann die Steuerung nicht anhalten: Ein anderes Programm belegt die Tastatur "
                              "„Keyboard B“. Die Steuerung wartet, bis es sie freigibt."));
  EXPECT_EQ(statusText({Kind::wrongCode, "2"}),
            QString::fromUtf8("Falscher Code. Noch 2 Versuche: Geben Sie den Code auf der Uhr erneut ein."));
  // Translations apply to the whole application, so German is switched off again for the tests
  // that follow.
  useTranslations(QLocale::c());
}

}  // namespace
}  // namespace tavrin
