/*
 * Drives the real panel and setup windows over a test hub and checks what a user sees, hears from
 * a screen reader and reaches by keyboard. A test usually sets permissions and the stored step
 * first, then opens a window, acts by click, key or sealed command, and reads items by objectName.
 * Layout, fades and the command count settle later, so such checks run the event loop until a
 * condition holds or a time limit passes. Fonts, the palette and the translation are shared by the
 * whole process, so tests that change them put them back at the end.
 */
#include "ui/UiViews.h"

#include "platform/bluez/BluezAvailability.h"
#include "platform/portal/PortalInputTrust.h"
#include "platform/uinput/UinputInputTrust.h"
#include "platform/x11/X11InputTrust.h"
#include "ui/Translations.h"

#include "support/EventLoop.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Focused as Tab would focus it, the item comes into the window's view.
bool reachedByTabIntoView(QQuickItem* item, const QQuickWindow& window) {
  // Scrolling may take several frames, so the position is polled. The check is on the item's
  // bottom edge, in scene coordinates: it must lie below the window's top and not below its
  // bottom. After two seconds out of view the answer is false.
  item->forceActiveFocus(Qt::TabFocusReason);
  return test::runEventLoopUntil(
      [&] {
        const QPointF bottom = item->mapToScene({0, item->height()});
        return bottom.y() <= window.height() && bottom.y() > 0;
      },
      2s);
}

// Each test gets its own hub, models and engine. The windows are created by the first panelItem()
// or setupItem(), so stored values and the bluetooth object have to be in place before that.
// panelItem() asks for the panel by the tray; a test that wants the main window calls panel(false)
// before it.
class ViewTests : public ::testing::Test {
 protected:
  QQuickItem* panelItem(const char* name) { return found(views.item(views.panel(), name), name); }
  QQuickItem* setupItem(const char* name) { return found(views.item(views.setup(), name), name); }
  // A missing item fails the test here rather than crashing it later.
  static QQuickItem* found(QQuickItem* item, const char* name) {
    // GoogleTest reports the exception as a failure of this one test, and the callers may use the
    // pointer without a null check.
    if (item == nullptr) throw std::runtime_error(std::string("no item named ") + name);
    return item;
  }
  QString page() const { return views.flow.pageName(); }
  QString path(const char* name) const { return QString::fromStdString((views.hub.directory.path() / name).string()); }

  test::UiViews views;
};

// The subtitle is hidden by opacity and not by visibility, because an item that is not visible
// loses its place in a layout and the header would jump when the watch connects. Emergency stop
// stays disabled after the connection too: a session alone is paused, and only an armed one can be
// stopped.
TEST_F(ViewTests, panel_noSession_subtitleHiddenButKeepsItsPlace_stopDisabled) {
  views.hub.setTrusted(true);
  QQuickItem* subtitle = panelItem("panelSubtitle");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->opacity(), 0);
  EXPECT_GT(subtitle->height(), 0) << "the header keeps its height";
  EXPECT_FALSE(panelItem("panelEmergencyStop")->isEnabled());
  EXPECT_EQ(views.text(panelItem("panelCount")), "0 commands");
  // Kept to show that the dot changes with the session, without tying the test to a particular
  // colour.
  const QColor idleDot = panelItem("statusDot")->property("color").value<QColor>();

  views.hub.connectWatch();
  EXPECT_EQ(subtitle->opacity(), 1);
  EXPECT_EQ(views.text(subtitle), "Connected · Paused");
  EXPECT_NE(panelItem("statusDot")->property("color").value<QColor>(), idleDot);
  EXPECT_FALSE(panelItem("panelEmergencyStop")->isEnabled());
  EXPECT_EQ(views.text(panelItem("panelHint")), "Start and pause from your watch.");
}

TEST_F(ViewTests, panel_armed_stopDisarmsOnceAndEverythingFollows) {
  views.hub.setTrusted(true);
  views.hub.connectWatch();
  views.hub.sendArm();
  views.hub.sendMoves(1);
  ASSERT_TRUE(views.hub.hub().armed());
  EXPECT_EQ(views.text(panelItem("panelSubtitle")), "Controlling this computer");
  EXPECT_EQ(views.text(panelItem("panelHint")), "Control is active on your watch.");
  // Two packets went in, arm and one move, and the count is 1: arming does not count as a command.
  ASSERT_EQ(views.hub.hub().eventCount(), 1);
  // The line on the panel trails the hub's own count, so the text is awaited while the count is
  // read at once.
  EXPECT_TRUE(views.comesToShow(panelItem("panelCount"), "1 command"));
  EXPECT_EQ(views.text(panelItem("panelStatus")), "Watch is controlling this computer");

  // The click must reach the hub itself, not just the button: the session is disarmed but stays
  // connected, which is why the subtitle falls back to paused.
  views.click(views.panel(), "panelEmergencyStop");
  EXPECT_FALSE(views.hub.hub().armed());
  EXPECT_EQ(views.text(panelItem("panelSubtitle")), "Connected · Paused");
  EXPECT_FALSE(panelItem("panelEmergencyStop")->isEnabled());
}

// Before setup is completed, both buttons ask the shell to show the setup window, so one click on
// each gives two requests. The complete setup button and the hint take turns: granting access
// swaps them while the panel is open.
TEST_F(ViewTests, panel_noTrust_completeSetupInsteadOfHint_opensSetup) {
  views.hub.setTrusted(false);
  EXPECT_TRUE(views.shown(panelItem("completeSetupButton")));
  EXPECT_FALSE(views.shown(panelItem("panelHint")));
  views.click(views.panel(), "completeSetupButton");
  views.click(views.panel(), "setupAndSettingsButton");
  EXPECT_EQ(views.shell.setupRequests, 2);

  views.hub.setTrusted(true);
  EXPECT_FALSE(views.shown(panelItem("completeSetupButton")));
  EXPECT_TRUE(views.shown(panelItem("panelHint")));
}

// The desktop ended input access after setup: the panel says so and how to
// get it back, and Grant access asks the desktop again from there.
TEST_F(ViewTests, panel_inputAccessEndedAfterSetup_saysWhy_grantAccessAsksAgain) {
  // With setup marked as completed, the same button turns from opening setup into Grant access, so
  // the click below must raise the number of trust requests and leave the shell's at zero.
  views.hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  const std::string ended = "The desktop ended this program's control of the pointer. Choose Grant access to ask again.";
  views.hub.trust->answer = {false, ended};
  views.hub.permission.request();
  // Read after the request above, so that only the click's own request makes the difference of
  // one.
  const int asked = views.hub.trust->requests;
  views.hub.hub().setStatus(ReceiverStatus::Kind::waitingForWatch);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.shown(panelItem("panelInputAccess")); }, 1s));
  EXPECT_EQ(views.text(panelItem("panelInputAccess")), QString::fromStdString(ended));
  EXPECT_EQ(views.text(panelItem("completeSetupButton")), "Grant access");
  views.click(views.panel(), "completeSetupButton");
  EXPECT_EQ(views.hub.trust->requests, asked + 1);
  EXPECT_EQ(views.shell.setupRequests, 0);

  views.hub.setTrusted(true);
  EXPECT_FALSE(views.shown(panelItem("panelInputAccess")));
}

// The main window holds all it says, Quit included, at the usual size and
// with large text: it grows with the text rather than cut it off.
TEST_F(ViewTests, mainWindow_fitsItsContent_quitInside_atEveryTextSize) {
  // The application font belongs to the whole process and is set back at the end, or later tests
  // would be laid out with large text.
  const QFont usual = QGuiApplication::font();
  // 0 points stands for the usual font, left unchanged.
  for (const double points : {0.0, 18.0}) {
    SCOPED_TRACE(points);
    if (points > 0) {
      QFont large = usual;
      large.setPointSizeF(points);
      QGuiApplication::setFont(large);
    }
    // A new set of views for each size, so that the window is built and sized under the font just
    // set.
    test::UiViews main;
    main.hub.hub().setBluetoothReady(true);
    main.hub.setTrusted(true);
    main.hub.connectWatch();
    // Brings up the panelEscape line, so the window is measured with this extra text in it as
    // well.
    main.hub.hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
    QQuickWindow& window = main.panel(false);
    QQuickItem* quit = found(main.item(window, "quitButton"), "quitButton");
    QQuickItem* escape = found(main.item(window, "panelEscape"), "panelEscape");
    ASSERT_TRUE(test::runEventLoopUntil([&] { return main.shown(escape); }, 1s));
    // The bottom right corner of Quit in the coordinates of the window's content. If it is within
    // the window's width and height, the button is not cut off.
    const QPointF corner = quit->mapToItem(window.contentItem(), QPointF(quit->width(), quit->height()));
    EXPECT_LE(corner.y(), window.height()) << "Quit below the window's edge";
    EXPECT_LE(corner.x(), window.width());
    const auto* content = window.findChild<QQuickItem*>(QStringLiteral("statusView"));
    ASSERT_NE(content, nullptr);
    // The implicit height is what the content asks for. A window at least that tall has nothing to
    // scroll.
    EXPECT_GE(window.height(), content->implicitHeight()) << "the window scrolls instead of fitting";
  }
  QGuiApplication::setFont(usual);
}

// The long status must make the box taller and never wider. With a panel of 340 and margins of 36
// in total, the box has at most 304, and its padding of 24 leaves 280 for the text.
TEST_F(ViewTests, panel_longStatusWraps_panelStays340Wide) {
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "A status of several sentences. It goes on and on. It must wrap inside the box. "
                            "It must never widen the panel.");
  QQuickItem* status = panelItem("panelStatus");
  // More than two lines proves that the text has wrapped; the height taken next would otherwise be
  // that of an unfinished layout.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return status->property("lineCount").toInt() > 2; }, 1s));
  const double before = status->height();
  EXPECT_EQ(views.panel().width(), 340);
  // The box fills the panel inside its margins; the text wraps inside the box's padding.
  EXPECT_LE(status->width(), 340 - 36);
  EXPECT_LE(status->property("contentWidth").toDouble(), 340 - 36 - 24);
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "Short.");
  // The box has to shrink again with a shorter text, not keep the largest height it once had.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return status->height() < before; }, 1s));
}

// Nothing is stored yet, so the window starts at the welcome page. Start setup works without any
// permission, as step 1 is open to everyone. On the permissions page Continue and the rows for
// steps 2 and 3 stay disabled until both permissions are there.
TEST_F(ViewTests, setup_firstLaunchWithBluetoothOff_startSetupThenDisabledContinue) {
  views.hub.setTrusted(false);
  QQuickWindow& window = views.setup();
  EXPECT_TRUE(views.shown(setupItem("welcomePage")));
  EXPECT_EQ(views.text(setupItem("primaryButton")), "Start setup");
  EXPECT_FALSE(views.shown(setupItem("backButton")));
  EXPECT_FALSE(views.shown(setupItem("doneButton")));

  views.click(window, "primaryButton");
  EXPECT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_EQ(views.text(setupItem("primaryButton")), "Continue");
  EXPECT_FALSE(setupItem("primaryButton")->isEnabled());
  EXPECT_TRUE(views.shown(setupItem("checkBluetoothButton")));
  EXPECT_TRUE(views.shown(setupItem("grantAccessButton")));
  EXPECT_FALSE(setupItem("stepRow2")->isEnabled());
  EXPECT_FALSE(setupItem("stepRow3")->isEnabled());

  // Both permissions make step 2 available, and the open window follows without being opened
  // again. Row 3 stays disabled because it also needs a session.
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  EXPECT_FALSE(views.shown(setupItem("grantAccessButton")));
  EXPECT_TRUE(setupItem("primaryButton")->isEnabled());
  EXPECT_TRUE(setupItem("stepRow2")->isEnabled());
  EXPECT_FALSE(setupItem("stepRow3")->isEnabled());
}

TEST_F(ViewTests, setup_noBluetooth_saysWhyAndWhatToDo_checkLooksAgain) {
  // No system bus at all: bluetoothd cannot be there.
  BluezAvailability availability{QDBusConnection(QStringLiteral("no-system-bus"))};
  // Has to come before setup(): the window is handed this object when it is created.
  views.bluetooth = &availability;
  views.hub.setTrusted(true);
  // A stored step of 1 opens the window on the permissions page, without clicking through the
  // welcome page.
  views.hub.defaults.setValue("setupStep", 1);
  QQuickWindow& window = views.setup();
  ASSERT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_FALSE(views.shown(setupItem("bluetoothReason"))) << "nothing said before anyone looked";
  EXPECT_FALSE(views.shown(setupItem("bluetoothCheckedAt")));

  setupItem("checkBluetoothButton")->forceActiveFocus(Qt::TabFocusReason);
  // Space presses the focused button, as it does for a keyboard user. The look itself is quick
  // enough that the reason is expected at once.
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_TRUE(views.shown(setupItem("bluetoothReason")));
  EXPECT_EQ(views.text(setupItem("bluetoothReason")), "The Bluetooth service (bluetoothd) is not running.");
  EXPECT_EQ(views.text(setupItem("bluetoothAdvice")), "Start it with: sudo systemctl enable --now bluetooth");
  EXPECT_TRUE(views.text(setupItem("bluetoothCheckedAt")).startsWith("Checked at ")) << "the button visibly looked";

  // Once Bluetooth is ready, the reason goes away together with the button, even though the
  // availability object has not changed.
  views.hub.hub().setBluetoothReady(true);
  EXPECT_FALSE(views.shown(setupItem("bluetoothReason")));
  EXPECT_FALSE(views.shown(setupItem("checkBluetoothButton")));
}

// With both permissions but no session the available step is 2. The pairing page then has its
// controls in the Tab chain, while row 3 and the primary button are disabled and must be passed
// over.
TEST_F(ViewTests, setup_everyControlReachedByTab) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  QStringList reached;
  // Thirty presses for a chain that is much shorter. Items without an objectName are left out of
  // the list, and the order in which the others come is not checked.
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    if (QQuickItem* focused = window.activeFocusItem(); focused && !focused->objectName().isEmpty()) {
      reached << focused->objectName();
    }
  }
  for (const char* name : {"stepRow0", "stepRow1", "stepRow2", "settingsLink", "showPairingCodeButton",
                           "resetPairingLink", "backButton"}) {
    EXPECT_TRUE(reached.contains(name)) << name << " not in " << reached.join(", ").toStdString();
  }
  EXPECT_FALSE(reached.contains("stepRow3")) << "a disabled row is skipped";
  EXPECT_FALSE(reached.contains("primaryButton")) << "a disabled button is skipped";
}

TEST_F(ViewTests, setup_storedStepClampedWhenTheWindowOpens) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(false);
  // Beyond the last step on purpose. Without input access only step 1 is available, so opening the
  // window brings 9 down to 1 and writes that back to the defaults, where the next launch finds
  // it.
  views.hub.defaults.setValue("setupStep", 9);
  views.setup();
  EXPECT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_EQ(views.hub.defaults.value("setupStep").toInt(), 1);

  // Each opening clamps again.
  views.setup().close();
  // Stored while the window is closed, so only the next opening can correct it: -3 is raised to 0,
  // the welcome page.
  views.hub.defaults.setValue("setupStep", -3);
  views.setup();
  EXPECT_EQ(views.hub.defaults.value("setupStep").toInt(), 0);
  EXPECT_TRUE(views.shown(setupItem("welcomePage")));
}

// Goes through the rest of setup in one run: show the code, connect, continue, send a command,
// finish, close and open again. Step 2 is stored first, and both permissions are given so that
// clamping leaves it there.
TEST_F(ViewTests, setup_throughPairingAndTryOut_toReadyPage_byKeyboard) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  ASSERT_TRUE(views.shown(setupItem("pairingPage")));
  EXPECT_TRUE(views.shown(setupItem("showPairingCodeButton")));
  views.click(window, "showPairingCodeButton");
  EXPECT_EQ(views.text(setupItem("pairingCode")).size(), 6);
  EXPECT_EQ(views.text(setupItem("pairingStatus")), "Enter this code on Apple Watch");

  // The session makes step 3 available, which enables both row 3 and the Continue button pressed
  // next.
  views.hub.connectWatch();
  EXPECT_TRUE(views.shown(setupItem("watchConnectedLabel")));
  EXPECT_TRUE(setupItem("stepRow3")->isEnabled());
  // Enter on the focused primary button, as a keyboard user would.
  setupItem("primaryButton")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(views.shown(setupItem("tryPage")));
  EXPECT_EQ(views.text(setupItem("primaryButton")), "It works. Finish setup");
  // On the last step a session is not enough: until a command has been counted, there is nothing
  // to show that the watch works.
  EXPECT_FALSE(setupItem("primaryButton")->isEnabled());
  QQuickItem* primary = setupItem("primaryButton");
  EXPECT_TRUE(test::runEventLoopUntil(
      [&] {
        // The button must be wide enough for its new title and still end at least 30 short of the
        // window's right edge. Both are awaited, since the title changes before the layout has
        // caught up.
        return primary->width() >= primary->implicitWidth() &&
               primary->mapToScene({primary->width(), 0}).x() <= window.width() - 30;
      },
      1s))
      << "the longer title fits inside the margin";

  views.hub.sendArm();
  // The move is what enables Finish setup; arm alone leaves the count at 0.
  views.hub.sendMoves(1);
  ASSERT_EQ(views.hub.hub().eventCount(), 1);
  EXPECT_TRUE(views.comesToShow(setupItem("tryCount"), "1 command"));
  EXPECT_TRUE(setupItem("tryEmergencyStop")->isEnabled());
  setupItem("primaryButton")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_TRUE(views.shown(setupItem("readyPage")));
  EXPECT_TRUE(views.shown(setupItem("doneButton")));
  EXPECT_FALSE(views.shown(setupItem("primaryButton")));
  EXPECT_FALSE(views.shown(setupItem("backButton")));

  // Done only hides the window. As setup is now completed and access still granted, opening it
  // again leads to the ready page and not to a step.
  views.click(window, "doneButton");
  EXPECT_FALSE(window.isVisible());
  views.setup();
  EXPECT_TRUE(views.shown(setupItem("readyPage"))) << "reopened from the panel";
}

// Completion does not outlast a lost permission. The ready page needs both, so revoking access
// while it is open leads back to the permissions page, although step 3 is stored, and the footer
// with Back and Continue returns.
TEST_F(ViewTests, setup_trustRevokedOnReadyPage_showsPermissionsWithBackAndDisabledContinue) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupCompleted", true);
  views.hub.defaults.setValue("setupStep", 3);
  views.hub.connectWatch();
  views.setup();
  ASSERT_TRUE(views.shown(setupItem("readyPage")));

  views.hub.setTrusted(false);
  EXPECT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_TRUE(views.shown(setupItem("grantAccessButton")));
  EXPECT_TRUE(views.shown(setupItem("backButton")));
  EXPECT_TRUE(views.shown(setupItem("primaryButton")));
  EXPECT_FALSE(setupItem("primaryButton")->isEnabled());
  // The words are part of the answer that setTrusted(false) gives, so the hint passes on the
  // reason of the trust check itself.
  EXPECT_TRUE(views.text(setupItem("inputAccessHint")).contains("No X display")) << "the reason is told";
}

// Cancel must leave the stored credential alone and start no attempt. Confirm removes the
// credential and then opens a new pairing with a code of six characters.
TEST_F(ViewTests, setup_resetAlert_cancelChangesNothing_resetStartsAFreshPairing) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();

  // Opened from the keyboard first, then with the mouse.
  setupItem("resetPairingLink")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  // Waits until the alert is fully open; while it fades in, it is not ready for clicks.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  views.click(window, "resetCancelButton");
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "resetAlert"); }, 2s));
  EXPECT_TRUE(views.hub.stored.value.has_value()) << "cancel keeps the credential";
  EXPECT_TRUE(views.hub.hub().pairingCode().isEmpty());

  views.click(window, "resetPairingLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  views.click(window, "resetConfirmButton");
  // The hub settles first, so that the stored value and the code are read after the reset has run
  // its course.
  ASSERT_TRUE(views.hub.settle());
  EXPECT_FALSE(views.hub.stored.value.has_value());
  EXPECT_EQ(views.hub.hub().pairingCode().size(), 6) << "reset, then a new attempt";
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.shown(setupItem("resetAlert")); }, 2s));
}

// Follows the settings sheet through its life: values shown, values written by the slider,
// defaults restored, one export that works and one that fails, and a clean sheet when it is opened
// again.
TEST_F(ViewTests, settings_sliderTextRestoreDefaultsAndTwoExports) {
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  // Formatted by the current locale, as the label is, so the test also holds where the decimal
  // separator is a comma.
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(1.4, 'f', 2));

  // Outside the slider's range, which ends at 3. The label still shows 10.00, and the slider must
  // not write its own limit back into the hub merely by being shown.
  views.hub.hub().setPointerSensitivity(10);
  views.hub.hub().setReverseHorizontal(true);
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(10.0, 'f', 2));
  EXPECT_TRUE(setupItem("reverseHorizontalSwitch")->property("checked").toBool());
  EXPECT_EQ(views.hub.hub().pointerSensitivity(), 10) << "showing never rewrites";

  // The slider moved by keyboard writes grid values.
  QQuickItem* slider = setupItem("sensitivitySlider");
  slider->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Left);
  // The slider stands at its end, 3.00, for the stored 10. One key press to the left takes off a
  // step of 0.05 and gives 2.95.
  EXPECT_EQ(views.hub.hub().pointerSensitivity(), 2.95);

  QQuickItem* restore = setupItem("restoreDefaultsButton");
  restore->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(1.4, 'f', 2));
  EXPECT_EQ(views.text(setupItem("verticalSensitivityValue")), QLocale().toString(1.0, 'f', 2));
  EXPECT_FALSE(setupItem("reverseHorizontalSwitch")->property("checked").toBool());

  // One answer per export. The second path lies in a folder that does not exist, so writing there
  // fails and the message has to carry the system's reason.
  views.saveAnswers = {path("first.txt"), path("missing/second.txt")};
  setupItem("exportButton")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("exportMessage")), "Diagnostics saved to " + path("first.txt") + ".");
  EXPECT_TRUE(QFile::exists(path("first.txt")));
  // The export button still has the keyboard, so a second Return starts the second export.
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("exportMessage")),
            "Diagnostics not saved: " + path("missing") + ": No such file or directory.");

  // Closed and opened again: no message.
  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "settingsSheet"); }, 2s));
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  // The item is still found in the closed and reopened sheet; it just has to be hidden. A missing
  // item would throw here instead.
  EXPECT_FALSE(views.shown(setupItem("exportMessage")));
}

// The preview is laid out on the thread that handles commands: it follows
// them while the sheet is open and is left alone once it closes.
TEST_F(ViewTests, settings_previewFollowsCommandsOnlyWhileOpen) {
  QQuickWindow& window = views.setup();
  views.hub.connectWatch();
  views.hub.sendArm();
  const auto received = [&] {
    // The line breaks around the number matter: without them received=1 would also be found in
    // received=12. The metric is read anew on each call, so the text always matches the current
    // state of the hub.
    return QStringLiteral("\nreceived=%1\n").arg(views.hub.hub().metrics().received);
  };
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  EXPECT_TRUE(views.text(setupItem("diagnosticPreview")).contains(received())) << "fresh when opened";

  const auto before = views.hub.hub().metrics().received;
  // Ten separate sends of one move each, so the preview is asked to follow ten changes and not a
  // single batch.
  for (int i = 0; i < 10; ++i) views.hub.sendMoves(1);
  ASSERT_EQ(views.hub.hub().metrics().received, before + 10);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return views.text(setupItem("diagnosticPreview")).contains(received()); },
                                      2s))
      << views.text(setupItem("diagnosticPreview")).toStdString();

  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "settingsSheet"); }, 2s));
  // The closed sheet keeps its last text. Comparing with it after ten more moves shows that no
  // layout work was done for a sheet nobody sees.
  const QString shownAtClose = views.text(setupItem("diagnosticPreview"));
  for (int i = 0; i < 10; ++i) views.hub.sendMoves(1);
  EXPECT_FALSE(views.settings.previewPending()) << "closed: no preview waits to be laid out";
  EXPECT_EQ(views.text(setupItem("diagnosticPreview")), shownAtClose);

  // Opening has to lay out a new preview at once, since the moves sent while the sheet was closed
  // left it behind.
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  EXPECT_TRUE(views.text(setupItem("diagnosticPreview")).contains(received())) << "fresh when opened again";
}

TEST_F(ViewTests, licences_showParagraphs_escapeCloses) {
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  setupItem("open-source-licenses")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "licencesSheet"); }, 2s));
  EXPECT_TRUE(views.licences.loaded());
  // Several paragraphs prove that the notices were split up and not loaded as one block of text.
  EXPECT_GT(views.licences.paragraphs().size(), 3);
  EXPECT_FALSE(views.shown(setupItem("licencesFallback")));

  QTest::keyClick(&window, Qt::Key_Escape);
  // Two sheets lie on top of each other here. One Escape goes to the upper one and must not close
  // the settings below it.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "licencesSheet"); }, 2s));
  EXPECT_TRUE(views.shown(setupItem("settingsSheet"))) << "only the licences sheet closed";
}

// What a screen reader is told of an item.
QAccessibleInterface* accessible(QQuickItem* item) { return QAccessible::queryAccessibleInterface(item); }

// A page reached by the keyboard takes it at its heading, which a screen
// reader then reads; Tab goes on into the page from there.
TEST_F(ViewTests, setup_pageChange_keyboardGoesToTheNewHeading) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  QQuickWindow& window = views.setup();
  // A window has no active focus item until it is the active window, so the test asks for that and
  // waits before it presses a key.
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto headingFocused = [&](const QString& title) {
    return test::runEventLoopUntil(
        [&] {
          QQuickItem* focused = window.activeFocusItem();
          // Focus alone is not enough: the heading must also give the new page's title as its
          // accessible name and be announced as a heading, or a screen reader would say something
          // else.
          return focused != nullptr && focused->objectName() == "pageHeading" &&
                 accessible(focused)->text(QAccessible::Name) == title &&
                 accessible(focused)->role() == QAccessible::Heading;
        },
        2s);
  };
  // Two presses lead from the welcome page over the permissions to pairing. Continue works on both
  // because Bluetooth and input access were given above and step 2 is therefore available.
  for (const char* title : {"Allow your watch to connect", "Pair your watch"}) {
    setupItem("primaryButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(headingFocused(title)) << title;
  }
  QTest::keyClick(&window, Qt::Key_Tab);
  // Focus on the heading must not break the Tab chain: the next stop is the page's first control.
  EXPECT_EQ(window.activeFocusItem()->objectName(), "showPairingCodeButton");

  setupItem("backButton")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_TRUE(headingFocused("Allow your watch to connect")) << "back";
}

// Opened straight into its settings (from the panel), the window leaves the
// keyboard in the sheet: the page's heading does not take it from there,
// neither at first nor when the page changes under the sheet.
TEST_F(ViewTests, setup_openedIntoSettings_keyboardStaysInTheSheet) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  // Calls the window's own function by name, as no link is clicked here; the sheet opens over the
  // pairing page.
  QMetaObject::invokeMethod(&window, "showSettings");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  // Gives a focus change that is still queued the chance to happen; otherwise the check could pass
  // too early.
  QCoreApplication::processEvents();
  ASSERT_NE(window.activeFocusItem(), nullptr);
  EXPECT_NE(window.activeFocusItem()->objectName(), "pageHeading");

  // Without access only step 1 is available, so the page under the sheet changes from pairing to
  // permissions, and with it the heading that might take the keyboard.
  views.hub.setTrusted(false);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return page() == "permissions"; }, 2s));
  QCoreApplication::processEvents();
  EXPECT_NE(window.activeFocusItem()->objectName(), "pageHeading") << "after the page changed";
}

// A disabled control is disabled for a screen reader too, and enabled
// again with the control.
TEST_F(ViewTests, setup_disabledControls_reportDisabled) {
  views.hub.setTrusted(false);
  views.hub.defaults.setValue("setupStep", 1);
  views.setup();
  QQuickItem* proceed = setupItem("primaryButton");
  ASSERT_FALSE(proceed->isEnabled());
  EXPECT_TRUE(accessible(proceed)->state().disabled);
  EXPECT_TRUE(accessible(setupItem("stepRow3"))->state().disabled);
  EXPECT_FALSE(accessible(setupItem("stepRow0"))->state().disabled);
  EXPECT_FALSE(accessible(setupItem("grantAccessButton"))->state().disabled);

  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  // Waits for the control itself first, so that the accessible state is compared with a button
  // known to be enabled.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return proceed->isEnabled(); }, 2s));
  EXPECT_FALSE(accessible(proceed)->state().disabled);
}

// Whether `item` lies wholly inside the visible part of `view`.
bool inViewOf(QQuickItem* item, QQuickItem* view) {
  // The item's box is put into the view's coordinates, where the visible part runs from 0 to the
  // view's height. Only the vertical position counts.
  const QRectF area = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
  return area.top() >= 0 && area.bottom() <= view->height();
}

// Tab from the sheet's Done wraps to the first slider: it scrolls into view
// before the arrow keys can change it unseen.
TEST_F(ViewTests, settings_tabWrapsToTheSlider_scrolledIntoView) {
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  QQuickItem* form = setupItem("settingsForm");
  QQuickItem* slider = setupItem("sensitivitySlider");
  // Focusing a control near the end scrolls the form down until the slider has left the view. The
  // test needs this start: a slider that was visible all along would prove nothing.
  setupItem("open-source-licenses")->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !inViewOf(slider, form); }, 2s))
      << "the form does not scroll far enough to show the fault";
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_EQ(window.activeFocusItem()->objectName(), "settingsDoneButton");
  // From Done the focus wraps round to the first slider. It must be the slider itself, and the
  // form must scroll back up to it.
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_EQ(window.activeFocusItem(), slider);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return inViewOf(slider, form); }, 2s));
}

// A ring may be visible and still draw nothing when its border has no width, so both are checked.
// A control without a ring throws rather than count as not shown.
bool ringShown(QQuickItem* control) {
  auto* ring = control->findChild<QQuickItem*>("focusRing");
  if (ring == nullptr) throw std::runtime_error("no focus ring in " + control->objectName().toStdString());
  return ring->isVisible() && ring->property("border").value<QObject*>()->property("width").toReal() > 0;
}

// A ring whenever focus did not come from a click: Tab, the first button
// of a dialog, the window coming back after the save dialog.
TEST_F(ViewTests, focusRing_shownUnlessClicked) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  struct Case {
    const char* name;
    Qt::FocusReason reason;
    bool ring;
  };
  // The same control appears with different reasons, so the ring must follow the latest one: Tab
  // shows it, a click afterwards hides it, and the window becoming active shows it again.
  for (const Case& c : {Case{"showPairingCodeButton", Qt::TabFocusReason, true},
                        Case{"showPairingCodeButton", Qt::MouseFocusReason, false},
                        Case{"showPairingCodeButton", Qt::ActiveWindowFocusReason, true},
                        Case{"resetPairingLink", Qt::BacktabFocusReason, true},
                        Case{"resetPairingLink", Qt::MouseFocusReason, false},
                        Case{"resetPairingLink", Qt::OtherFocusReason, true}}) {
    QQuickItem* control = setupItem(c.name);
    // Moves the focus elsewhere before each case. A control that already has the focus would not
    // receive it anew, and the reason under test would never arrive.
    setupItem("backButton")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_FALSE(control->hasActiveFocus());
    control->forceActiveFocus(c.reason);
    EXPECT_EQ(ringShown(control), c.ring) << c.name << " focused for reason " << c.reason;
  }

  // The alert gives its Cancel the keyboard.
  setupItem("resetPairingLink")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  QQuickItem* cancel = setupItem("resetCancelButton");
  // The alert was opened by a key, so its first button must have both the focus and a ring to show
  // where the keyboard is.
  EXPECT_TRUE(cancel->hasActiveFocus());
  EXPECT_TRUE(ringShown(cancel));
}

// A link's ring goes round its text, never across it.
TEST_F(ViewTests, linkRing_clearOfItsText) {
  QQuickItem* link = setupItem("settingsLink");
  auto* ring = link->findChild<QQuickItem*>("focusRing");
  ASSERT_NE(ring, nullptr);
  link->forceActiveFocus(Qt::TabFocusReason);
  // Taken while the link has the keyboard focus, when the ring has a border at all; the assertion
  // guards against measuring an empty one.
  const qreal edge = ring->property("border").value<QObject*>()->property("width").toReal();
  ASSERT_GT(edge, 0);
  QQuickItem* text = link->property("contentItem").value<QQuickItem*>();
  // Measures the text as drawn, by its content width and height. The item around it can be larger
  // and would then seem to touch the ring.
  const QRectF drawn = text->mapRectToItem(ring, QRectF(0, 0, text->property("contentWidth").toReal(),
                                                        text->property("contentHeight").toReal()));
  // The free area within the ring: its box less the border on each of the four sides.
  const QRectF inside = QRectF(0, 0, ring->width(), ring->height()).adjusted(edge, edge, -edge, -edge);
  EXPECT_TRUE(inside.contains(drawn)) << "text " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                                      << drawn.height() << " in a ring of " << ring->width() << "x" << ring->height();
}

// Ctrl+W closes the window it is pressed in, and only that one.
TEST_F(ViewTests, ctrlW_closesTheWindowWithFocus) {
  // Both windows belong to one application and one engine, so a shortcut with too wide a scope
  // would close the other one as well.
  QQuickWindow& setup = views.setup();
  QQuickWindow& panel = views.panel(false);
  // Runs once in each direction. Both windows are shown again at the start of a round, since the
  // first round leaves one closed.
  for (auto [closing, other] : {std::pair{&setup, &panel}, std::pair{&panel, &setup}}) {
    closing->show();
    other->show();
    closing->requestActivate();
    // Key events for a shortcut need the window to be active; without the wait the other one could
    // still be in front.
    ASSERT_TRUE(QTest::qWaitForWindowActive(closing));
    QTest::keyClick(closing, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::runEventLoopUntil([&] { return !closing->isVisible(); }, 2s))
        << closing->objectName().toStdString();
    EXPECT_TRUE(other->isVisible()) << other->objectName().toStdString();
  }
}

// The panel as tall as its content shows no scroll bar, whatever the font
// size: there is nothing to scroll.
TEST(PanelScrollBarTests, fitsItsContent_noScrollBar_atEveryFontSize) {
  const QFont original = QGuiApplication::font();
  for (const qreal points : {8.0, 9.0, 10.0, 10.5, 11.0, 12.0, 13.0, 14.5, 16.0, 18.0}) {
    QFont font = original;
    font.setPointSizeF(points);
    QGuiApplication::setFont(font);
    test::UiViews views;
    views.hub.setTrusted(true);
    for (bool byTray : {false, true}) {
      QQuickWindow& window = views.panel(byTray);
      QQuickItem* bar = views.item(window, "panelScrollBar");
      // The bar must exist and be hidden; a name that no longer matches fails here and cannot pass
      // as hidden.
      ASSERT_NE(bar, nullptr);
      EXPECT_FALSE(views.shown(bar)) << points << " pt, by tray " << byTray << ", content "
                                     << views.item(window, "statusView")->implicitHeight() << " in "
                                     << window.height();
    }
  }
  QGuiApplication::setFont(original);
}

// The licence texts scroll by keyboard: Tab from Done reaches them.
TEST_F(ViewTests, licences_scrolledByKeyboard) {
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  setupItem("open-source-licenses")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "licencesSheet"); }, 2s));
  QQuickItem* text = setupItem("licencesText");
  // When the sheet opens, the keyboard is on Done. One Tab must lead to the text, which then shows
  // its ring like any other control.
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_TRUE(text->hasActiveFocus());
  EXPECT_TRUE(ringShown(text));
  // The content item of the text view is what scrolls: contentY is the distance already scrolled,
  // and content height less visible height is the furthest it can go.
  QObject* flick = text->property("contentItem").value<QObject*>();
  const auto at = [&] { return flick->property("contentY").toReal(); };
  // The paragraphs lay out after the sheet opens: wait for their height.
  const auto overflow = [&] { return flick->property("contentHeight").toReal() - flick->property("height").toReal(); };
  // More than 200 leaves room for a line and then a page, so the steps below can be told apart.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return overflow() > 200; }, 2s))
      << "the texts fit: nothing to scroll (" << overflow() << ")";
  // The end position, noted before the first key, is what End must reach exactly.
  const qreal bottom = overflow();
  QTest::keyClick(&window, Qt::Key_Down);
  EXPECT_GT(at(), 0);
  const qreal line = at();
  QTest::keyClick(&window, Qt::Key_PageDown);
  // Page Down has to move clearly further than a line, by more than 100 beyond the first step.
  EXPECT_GT(at(), line + 100);
  QTest::keyClick(&window, Qt::Key_End);
  // End stops at the last line and does not run past it, and Up moves away from there. Home then
  // leads back to exactly 0.
  EXPECT_DOUBLE_EQ(at(), bottom);
  QTest::keyClick(&window, Qt::Key_Up);
  EXPECT_LT(at(), bottom);
  QTest::keyClick(&window, Qt::Key_Home);
  EXPECT_DOUBLE_EQ(at(), 0);
}

// The singular is used for 1 only: 0 and 2 both take the plural. The zero is there as soon as the
// panel opens, while the other two are awaited because the line follows the hub with a delay.
TEST_F(ViewTests, countLine_singularAndPlural) {
  views.hub.setTrusted(true);
  views.hub.connectWatch();
  EXPECT_EQ(views.text(panelItem("panelCount")), "0 commands");
  views.hub.sendArm();
  views.hub.sendMoves(1);
  ASSERT_EQ(views.hub.hub().eventCount(), 1);
  EXPECT_TRUE(views.comesToShow(panelItem("panelCount"), "1 command"));
  views.hub.sendMoves(1);
  EXPECT_TRUE(views.comesToShow(panelItem("panelCount"), "2 commands"));
}

// A burst of commands redraws the count a few times a second, not once per
// command: the views draw on the thread that handles the commands.
TEST_F(ViewTests, countLine_followsABurstAtAFewRedrawsASecond) {
  views.hub.setTrusted(true);
  views.hub.connectWatch();
  views.hub.sendArm();
  QQuickItem* count = panelItem("panelCount");
  // Counts how often the text really changes. It is set up after the label exists and before the
  // first move, so it sees the whole burst.
  QSignalSpy redrawnText(count, SIGNAL(textChanged()));
  for (int i = 0; i < 60; ++i) views.hub.sendMoves(1);
  // Sixty moves may change the text twice at most while they arrive. The check after it makes sure
  // that holding back does not lose the end: the line still arrives at 60.
  EXPECT_LE(redrawnText.count(), 2) << "while the burst came";
  EXPECT_TRUE(views.comesToShow(count, "60 commands")) << views.text(count).toStdString();
}

TEST_F(ViewTests, ctrlQ_quitsFromEitherWindow) {
  // Quitting in QML emits this signal of the engine, so the test can count requests without ending
  // its own process.
  QSignalSpy quit(&views.engine, &QQmlEngine::quit);
  for (QQuickWindow* window : {&views.setup(), &views.panel(false)}) {
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Compared for each window on its own: one press must give exactly one request, so a shortcut
    // that both windows answer would be noticed.
    const auto before = quit.count();
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), before + 1) << window->objectName().toStdString();
  }
}

TEST_F(ViewTests, panelAsMainWindow_explainsClose_offersQuit_takesTheKeyboard) {
  views.hub.setTrusted(true);
  // By the tray the Quit button exists but is hidden. This panel is closed before the main window
  // opens, so that it does not compete for the keyboard.
  QQuickWindow& byTray = views.panel(true);
  EXPECT_FALSE(views.shown(panelItem("quitButton"))) << "by the tray, its menu has Quit";
  byTray.close();

  // A second set of views is needed, as the first has already built its panel for the tray and
  // keeps it.
  test::UiViews main;
  main.hub.setTrusted(true);
  QQuickWindow& window = main.panel(false);
  QQuickItem* explanation = main.item(window, "closeExplanation");
  ASSERT_NE(explanation, nullptr);
  EXPECT_TRUE(main.shown(explanation));
  EXPECT_TRUE(main.text(explanation).contains("keeps Tavrin running")) << main.text(explanation).toStdString();
  main.click(window, "quitButton");
  // The button goes through the shell, unlike Ctrl+Q, which is seen at the engine.
  EXPECT_EQ(main.shell.quitRequests, 1);

  // Every button is reached by Tab, the disabled stop skipped.
  QStringList reached;
  // No watch is connected, so the stop is disabled and must not turn up among the focused items.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    if (QQuickItem* focused = window.activeFocusItem(); focused && !focused->objectName().isEmpty()) {
      reached << focused->objectName();
    }
  }
  EXPECT_TRUE(reached.contains("setupAndSettingsButton")) << reached.join(", ").toStdString();
  EXPECT_TRUE(reached.contains("quitButton")) << reached.join(", ").toStdString();
  EXPECT_FALSE(reached.contains("panelEmergencyStop"));
}

TEST_F(ViewTests, readyStatus_longTextIsNotClipped) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  // Completed setup with access granted leads to the ready page; no session is needed for it.
  views.hub.defaults.setValue("setupCompleted", true);
  views.hub.defaults.setValue("setupStep", 3);
  views.setup();
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "A status of several sentences. It goes on and on. It must wrap inside the box. "
                            "It must never be cut off at the bottom of its box, however many lines it takes.");
  QQuickItem* box = setupItem("readyStatus");
  // Waits until the text has wrapped, since a box that holds a single line would pass without
  // showing anything.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return box->property("lineCount").toInt() >= 2; }, 1s));
  const double padding = box->property("padding").toDouble();
  EXPECT_TRUE(test::runEventLoopUntil(
      [&] { return box->height() >= box->property("contentHeight").toDouble() + 2 * padding; }, 1s))
      << "every line fits its box: " << box->height() << " for " << box->property("contentHeight").toDouble();
}

TEST_F(ViewTests, pairingCodeShownByKeyboard_focusMovesToTheCode) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  setupItem("showPairingCodeButton")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(views.shown(setupItem("pairingCode")));
  // Showing the code takes the button away. Focus left on it would be lost for a keyboard user, so
  // it moves to the code, which a screen reader can then read out.
  EXPECT_EQ(window.activeFocusItem(), setupItem("pairingCode")) << "not left on the vanished button";
}

TEST_F(ViewTests, setupWindow_fitsA1280By800ScreenAt200Percent_andScrolls) {
  QQuickWindow& window = views.setup();
  // 1280 × 800 at 200 % leaves 640 × 400 for the whole desktop.
  EXPECT_LE(window.minimumWidth(), 600);
  EXPECT_LE(window.minimumHeight(), 360);
  EXPECT_TRUE(window.maximumWidth() > 760 && window.maximumHeight() > 540) << "resizable";
  // Made as small as that desktop allows before the page is opened, so that the layout has to cope
  // with the lack of room.
  window.resize(600, 360);
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  // The stored step is read when the window opens, so it is closed and opened again to get from
  // the welcome page to pairing.
  views.setup().close();
  views.setup();
  // The last control of the page is still reached, scrolled into view.
  QQuickItem* reset = setupItem("resetPairingLink");
  // The link is the lowest control of the page and can only be reached here by scrolling.
  ASSERT_TRUE(reachedByTabIntoView(reset, window)) << "scrolled into the 360 high window";
  QQuickItem* primary = setupItem("primaryButton");
  // The footer is not part of what scrolls: the primary button stays within the window while the
  // page moves.
  EXPECT_LE(primary->mapToScene({primary->width(), primary->height()}).y(), window.height()) << "footer inside";
}

// With text large enough that the panel outgrows the screen, the panel
// stays on the screen and scrolls its last button into view.
TEST(LargeTextPanelTests, panelTallerThanTheScreen_fitsAndScrollsToQuit) {
  const QFont original = QGuiApplication::font();
  QFont font = original;
  font.setPointSizeF(64);
  QGuiApplication::setFont(font);
  {
    // The views live in an inner block, so the window is gone before the original font is set
    // back.
    test::UiViews views;
    views.hub.setTrusted(true);
    QQuickWindow& window = views.panel(false);
    // The height that the desktop leaves to windows, without its own panels.
    const int room = window.screen()->availableGeometry().height();
    QQuickItem* quit = views.item(window, "quitButton");
    ASSERT_NE(quit, nullptr);
    QQuickItem* content = views.item(window, "statusView");
    ASSERT_NE(content, nullptr);
    // The test means something only when the content is really taller than the screen, so this is
    // checked before anything else.
    ASSERT_GT(content->implicitHeight(), room)
        << "the text is not large enough to show the fault";
    // The window has to stop growing at the screen's edge. Quit is then below the visible part and
    // must be reachable by scrolling.
    EXPECT_LE(window.height(), room);
    EXPECT_TRUE(reachedByTabIntoView(quit, window)) << "Quit scrolled into view";
  }
  QGuiApplication::setFont(original);
}

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The border is an object of its own in QML, so the colour is read in two steps. The item must
// have a border, or there is nothing to read from.
QColor borderColour(QQuickItem* item) { return item->property("border").value<QObject*>()->property("color").value<QColor>(); }

// Focus rings and the switches' tracks stand out from the page at 3:1 or
// more (WCAG non-text contrast), in the light and the dark theme.
TEST(ContrastTests, focusRingsAndSwitches_atLeast3To1_lightAndDark) {
  const QPalette original = QGuiApplication::palette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QPalette palette = original;
    // The light round uses the palette the test started with; only the dark one sets the window
    // and text colours.
    if (dark) {
      palette.setColor(QPalette::Window, QColor("#202124"));
      palette.setColor(QPalette::WindowText, QColor("#e8eaed"));
    }
    // Set before the views are built, so that the theme picks it up from the start.
    QGuiApplication::setPalette(palette);
    test::UiViews views;
    QQuickWindow& window = views.setup();
    const QColor page = window.property("color").value<QColor>();
    // Lightness runs from 0 to 255, and below 128 counts as dark. Without this check both rounds
    // might measure the same theme.
    EXPECT_EQ(page.lightness() < 128, dark) << "the theme followed the desktop";
    views.click(window, "settingsLink");
    ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));

    QQuickItem* button = views.item(window, "restoreDefaultsButton");
    button->forceActiveFocus(Qt::TabFocusReason);
    // The button draws its ring inside its background, so the search starts there.
    QQuickItem* ring = button->property("background").value<QQuickItem*>()->findChild<QQuickItem*>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible()) << "shown with keyboard focus";
    EXPECT_GE(contrast(borderColour(ring), page), 3.0) << "focus ring";

    QQuickItem* toggle = views.item(window, "reverseHorizontalSwitch");
    for (const bool on : {false, true}) {
      // Set directly and not by a click, because only the colour of the track is of interest, in
      // both positions.
      toggle->setProperty("checked", on);
      EXPECT_GE(contrast(toggle->property("trackBorder").value<QColor>(), page), 3.0) << "switch track, on: " << on;
    }
  }
  QGuiApplication::setPalette(original);
}

// An 18 pt desktop font makes every text larger, none stays at a fixed size.
TEST(FontTests, textFollowsTheDesktopFontSize) {
  const QFont original = QGuiApplication::font();
  // Builds a whole window under the given font and returns the sizes its texts really use. The
  // font stays set afterwards, so the caller puts the original back.
  const auto sizes = [](double points) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    QGuiApplication::setFont(font);
    test::UiViews views;
    QQuickWindow& window = views.setup();
    std::map<std::string, double> seen;
    // The texts themselves: a button's label, not the control's own font.
    const auto pointSize = [](QQuickItem* text) { return text->property("font").value<QFont>().pointSizeF(); };
    seen["pageTitle"] = pointSize(views.item(window, "pageTitle"));
    for (const char* name : {"primaryButton", "settingsLink"}) {
      seen[name] = pointSize(views.item(window, name)->property("contentItem").value<QQuickItem*>());
    }
    return seen;
  };
  const auto normal = sizes(10);
  const auto large = sizes(18);
  // Put back before the comparisons, which only need the numbers.
  QGuiApplication::setFont(original);
  for (const auto& [name, size] : normal) {
    EXPECT_GT(size, 0) << name;
    // The ratio is compared and not the size, so a title that is larger than the body text is held
    // to the same rule: 18 / 10 = 1.8. A text with a fixed size would give 1.
    EXPECT_NEAR(large.at(name) / size, 1.8, 0.01) << name << " follows the desktop font";
  }
}

// The permissions page's last text, the sharing note, comes fully into view
// when the page is scrolled to its end, at every text size.
TEST_F(ViewTests, permissionsPage_scrolledToItsEnd_showsTheWholeSharingNote) {
  const QFont original = QGuiApplication::font();
  views.hub.setTrusted(false);
  // Moves from welcome to permissions before the window exists. Access is denied, but step 1 needs
  // none.
  views.flow.advance();
  for (const qreal points : {10.0, 18.0}) {
    QFont font = original;
    font.setPointSizeF(points);
    // Unlike in the other font tests, the window lives on when the size changes, so an open page
    // must adapt as well.
    QGuiApplication::setFont(font);
    // Gives the new font time to pass through the layout before the content height is used.
    test::runEventLoopFor(100ms);
    QQuickItem* note = setupItem("sharingIndicatorNote");
    auto* flickable = setupItem("pageScroller")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    auto* content = flickable->property("contentItem").value<QQuickItem*>();
    // The largest scroll position there is: content height less visible height.
    flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
    test::runEventLoopFor(100ms);
    // Both the visible part and the note are put into the coordinates of the scrolled content, so
    // their lower edges can be compared directly.
    const QRectF shown = flickable->mapRectToItem(content, QRectF(0, 0, flickable->width(), flickable->height()));
    const QRectF noteBox = note->mapRectToItem(content, QRectF(0, 0, note->width(), note->height()));
    EXPECT_GT(noteBox.height(), 0);
    // Half a unit of tolerance for positions that fall between whole pixels.
    EXPECT_LE(noteBox.bottom(), shown.bottom() + 0.5) << points << " pt: the note ends below the page's end";
  }
  QGuiApplication::setFont(original);
}

// The English texts a German user must never meet: every source text of
// the German translation whose German differs.
QSet<QString> englishTexts() {
  QFile file(QStringLiteral(TAVRIN_TRANSLATIONS_DIR "/tavrin_de.ts"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QSet<QString> english;
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    // A translation with a type attribute is not in plain finished use, so only those without one
    // are taken.
    if (xml.name() == QLatin1String("translation") && xml.attributes().value("type").isEmpty()) {
      // Plural forms are child elements of the translation, and plain reading would stop with an
      // error at them.
      const QString german = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      if (german != source && !source.contains("%")) english.insert(source);
    }
  }
  return english;
}

// Every text shown in the window, as the user sees it.
QStringList shownTexts(QQuickItem* item) {
  QStringList texts;
  if (!test::UiViews::shown(item)) return texts;
  const QVariant text = item->property("text");
  if (text.typeId() == QMetaType::QString && !text.toString().isEmpty()) texts << text.toString();
  for (QQuickItem* child : item->childItems()) texts << shownTexts(child);
  return texts;
}

TEST(GermanViewTests, setupPages_showNoEnglish_pluralsInGerman) {
  test::UiViews views;
  useTranslations(QLocale(QLocale::German, QLocale::Germany));
  const QSet<QString> english = englishTexts();
  // An empty or nearly empty list would let every page pass, so its size is checked first.
  ASSERT_GT(english.size(), 100);
  views.hub.setTrusted(false);
  QQuickWindow& window = views.setup();
  const auto expectGerman = [&](const char* page) {
    int seen = 0;
    for (const QString& text : shownTexts(window.contentItem())) {
      ++seen;
      EXPECT_FALSE(english.contains(text)) << page << ": " << text.toStdString();
    }
    // A page with hardly any text would pass as well; more than eight must have been looked at.
    EXPECT_GT(seen, 8) << page;
  };
  expectGerman("welcome");
  EXPECT_EQ(views.text(views.item(window, "primaryButton")), QString::fromUtf8("Einrichtung starten"));
  // Each step of the walk needs its conditions: the first advance none, the second both
  // permissions, the third a session, and the last a counted command.
  views.flow.advance();
  expectGerman("permissions");
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.flow.advance();
  views.flow.showPairingCode();
  ASSERT_TRUE(views.shown(views.item(window, "pairingCode")));
  expectGerman("pairing");
  views.hub.connectWatch();
  views.flow.advance();
  views.hub.sendArm();
  views.hub.sendMoves(1);
  // German has its own singular and plural, so both are checked with a first and a second move.
  EXPECT_TRUE(views.comesToShow(views.item(window, "tryCount"), "1 Befehl"));
  views.hub.sendMoves(1);
  EXPECT_TRUE(views.comesToShow(views.item(window, "tryCount"), "2 Befehle"));
  expectGerman("try");
  views.flow.advance();
  expectGerman("ready");
  // The translation applies to the whole process; without this, later tests would find German
  // where they expect English.
  useTranslations(QLocale::c());
}

// Why input access is off, as each platform says it: in the German main
// window and on the permissions page, in German, never in English.
TEST(GermanViewTests, inputAccessReasons_ofEveryPlatform_showInGerman) {
  using State = PortalRemoteDesktopSession::State;
  using Kind = PointerServiceClient::Refusal::Kind;
  // Gives back a function and not a text. The reason is put into words only when it is called, so
  // the same entry can be asked once in English and once in German.
  const auto refused = [](Kind kind) {
    return [kind] { return UinputInputTrust::reason({kind, "org.freedesktop.DBus.Error.NoReply"}, "/dev/uinput"); };
  };
  const auto portal = [](State state) { return [state] { return PortalInputTrust::reason(state, {}); }; };
  const std::vector<std::pair<const char*, std::function<std::string()>>> reasons{
      {"portal not yet allowed", portal(State::notStarted)},
      {"portal denied", portal(State::denied)},
      {"portal failed", portal(State::failed)},
      {"portal screen only", portal(State::screenOnly)},
      {"portal closed", portal(State::closed)},
      {"no portal", portal(State::unavailable)},
      {"pointer service refused", refused(Kind::notAuthorized)},
      {"no pointer service", refused(Kind::missing)},
      {"no uinput module", refused(Kind::noUinput)},
      {"no system bus", refused(Kind::noBus)},
      {"pointer service failed", refused(Kind::failed)},
      // No X server answers there.
      {"X display unreachable", [] { return X11InputTrust(":9873").check().reason; }},
  };
  test::UiViews views;
  // The panel shows the reason for missing access only after setup has been completed, while step
  // 1 keeps the setup window on the permissions page, so one answer can be read in both places.
  views.hub.defaults.setValue(SetupFlow::setupCompletedKey, true);
  views.hub.defaults.setValue("setupStep", 1);
  QQuickWindow& panel = views.panel(false);
  QQuickWindow& setup = views.setup();
  for (const auto& [name, reason] : reasons) {
    useTranslations(QLocale::c());
    // Asked while the source texts are in use, for comparison: if the German one is the same, the
    // translation is missing.
    const QString english = QString::fromStdString(reason());
    useTranslations(QLocale(QLocale::German, QLocale::Germany));
    const QString german = QString::fromStdString(reason());
    EXPECT_NE(german, english) << name << " is not translated";
    // The text is translated before it becomes the answer, as a real check would deliver it. The
    // request then passes it on to the open windows.
    views.hub.trust->answer = {false, german.toStdString()};
    views.hub.permission.request();
    EXPECT_TRUE(test::runEventLoopUntil([&] { return views.text(views.item(panel, "panelInputAccess")) == german; }, 1s))
        << name;
    // The hint puts words of its own in front of the reason, so only the end is compared.
    EXPECT_TRUE(views.text(views.item(setup, "inputAccessHint")).endsWith(german)) << name;
  }
  useTranslations(QLocale::c());
}

// The sheets, the reset alert and the panel: German too, with the words
// Qt's own controls bring.
TEST(GermanViewTests, sheetsAlertAndPanel_showNoEnglish) {
  test::UiViews views;
  useTranslations(QLocale(QLocale::German, QLocale::Germany));
  const QSet<QString> english = englishTexts();
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  // The root item holds the popups as well as the page.
  const auto expectGerman = [&](QQuickWindow& shown, const char* scene, const QString& wanted) {
    const QStringList texts = shownTexts(shown.contentItem());
    // Finding the expected word proves that the scene is really on display; the check for English
    // alone would also pass on an empty window.
    EXPECT_TRUE(texts.contains(wanted)) << scene << ": " << texts.join(" | ").toStdString();
    for (const QString& text : texts) EXPECT_FALSE(english.contains(text)) << scene << ": " << text.toStdString();
  };
  views.click(window, "resetPairingLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  expectGerman(window, "reset alert", QString::fromUtf8("Abbrechen"));
  QTest::keyClick(&window, Qt::Key_Escape);
  // The alert must be gone before the next click, as it would otherwise still lie over the link.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "resetAlert"); }, 2s));

  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  expectGerman(window, "settings", QString::fromUtf8("Empfindlichkeit"));
  views.item(window, "open-source-licenses")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "licencesSheet"); }, 2s));
  expectGerman(window, "licences", QString::fromUtf8("Open-Source-Lizenzen"));

  // The panel is created only now, with German already in use. As the main window it also has its
  // Quit button, whose label is the word looked for.
  expectGerman(views.panel(false), "panel", QString::fromUtf8("Beenden"));
  useTranslations(QLocale::c());
}

TEST(LicenceViewTests, missingNotices_showTheFallbackText) {
  // A resource path that leads nowhere, given in place of the built-in one, so that loading fails.
  test::UiViews views(QStringLiteral(":/no/such/ThirdPartyNotices.txt"));
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  views.item(window, "open-source-licenses")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Space);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "licencesSheet"); }, 2s));
  // The sheet still opens, and the failure is told in it instead of leaving it blank.
  EXPECT_TRUE(views.shown(views.item(window, "licencesFallback")));
  EXPECT_EQ(views.text(views.item(window, "licencesFallback")), "Open source licenses could not be loaded.");
}

}  // namespace
}  // namespace tavrin
