#include "ui/UiViews.h"

#include "platform/bluez/BluezAvailability.h"
#include "ui/Translations.h"

#include "support/EventLoop.h"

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

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Focused as Tab would focus it, the item comes into the window's view.
bool reachedByTabIntoView(QQuickItem* item, const QQuickWindow& window) {
  item->forceActiveFocus(Qt::TabFocusReason);
  return test::runEventLoopUntil(
      [&] {
        const QPointF bottom = item->mapToScene({0, item->height()});
        return bottom.y() <= window.height() && bottom.y() > 0;
      },
      2s);
}

class ViewTests : public ::testing::Test {
 protected:
  QQuickItem* panelItem(const char* name) { return found(views.item(views.panel(), name), name); }
  QQuickItem* setupItem(const char* name) { return found(views.item(views.setup(), name), name); }
  // A missing item fails the test here rather than crashing it later.
  static QQuickItem* found(QQuickItem* item, const char* name) {
    if (item == nullptr) throw std::runtime_error(std::string("no item named ") + name);
    return item;
  }
  QString page() const { return views.flow.pageName(); }
  QString path(const char* name) const { return QString::fromStdString((views.hub.directory.path() / name).string()); }

  test::UiViews views;
};

TEST_F(ViewTests, panel_noSession_subtitleHiddenButKeepsItsPlace_stopDisabled) {
  views.hub.setTrusted(true);
  QQuickItem* subtitle = panelItem("panelSubtitle");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->opacity(), 0);
  EXPECT_GT(subtitle->height(), 0) << "the header keeps its height";
  EXPECT_FALSE(panelItem("panelEmergencyStop")->isEnabled());
  EXPECT_EQ(views.text(panelItem("panelCount")), "0 commands");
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
  ASSERT_EQ(views.hub.hub().eventCount(), 1);
  EXPECT_TRUE(views.comesToShow(panelItem("panelCount"), "1 command"));
  EXPECT_EQ(views.text(panelItem("panelStatus")), "Watch is controlling this computer");

  views.click(views.panel(), "panelEmergencyStop");
  EXPECT_FALSE(views.hub.hub().armed());
  EXPECT_EQ(views.text(panelItem("panelSubtitle")), "Connected · Paused");
  EXPECT_FALSE(panelItem("panelEmergencyStop")->isEnabled());
}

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

TEST_F(ViewTests, panel_longStatusWraps_panelStays340Wide) {
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "A status of several sentences. It goes on and on. It must wrap inside the box. "
                            "It must never widen the panel.");
  QQuickItem* status = panelItem("panelStatus");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return status->property("lineCount").toInt() > 2; }, 1s));
  const double before = status->height();
  EXPECT_EQ(views.panel().width(), 340);
  // The box fills the panel inside its margins; the text wraps inside the box's padding.
  EXPECT_LE(status->width(), 340 - 36);
  EXPECT_LE(status->property("contentWidth").toDouble(), 340 - 36 - 24);
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "Short.");
  EXPECT_TRUE(test::runEventLoopUntil([&] { return status->height() < before; }, 1s));
}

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
  views.bluetooth = &availability;
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 1);
  QQuickWindow& window = views.setup();
  ASSERT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_FALSE(views.shown(setupItem("bluetoothReason"))) << "nothing said before anyone looked";
  EXPECT_FALSE(views.shown(setupItem("bluetoothCheckedAt")));

  setupItem("checkBluetoothButton")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_TRUE(views.shown(setupItem("bluetoothReason")));
  EXPECT_EQ(views.text(setupItem("bluetoothReason")), "The Bluetooth service (bluetoothd) is not running.");
  EXPECT_EQ(views.text(setupItem("bluetoothAdvice")), "Start it with: sudo systemctl enable --now bluetooth");
  EXPECT_TRUE(views.text(setupItem("bluetoothCheckedAt")).startsWith("Checked at ")) << "the button visibly looked";

  views.hub.hub().setBluetoothReady(true);
  EXPECT_FALSE(views.shown(setupItem("bluetoothReason")));
  EXPECT_FALSE(views.shown(setupItem("checkBluetoothButton")));
}

TEST_F(ViewTests, setup_everyControlReachedByTab) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();
  QStringList reached;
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
  views.hub.defaults.setValue("setupStep", 9);
  views.setup();
  EXPECT_TRUE(views.shown(setupItem("permissionsPage")));
  EXPECT_EQ(views.hub.defaults.value("setupStep").toInt(), 1);

  // Each opening clamps again.
  views.setup().close();
  views.hub.defaults.setValue("setupStep", -3);
  views.setup();
  EXPECT_EQ(views.hub.defaults.value("setupStep").toInt(), 0);
  EXPECT_TRUE(views.shown(setupItem("welcomePage")));
}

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

  views.hub.connectWatch();
  EXPECT_TRUE(views.shown(setupItem("watchConnectedLabel")));
  EXPECT_TRUE(setupItem("stepRow3")->isEnabled());
  // Enter on the focused primary button, as a keyboard user would.
  setupItem("primaryButton")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(views.shown(setupItem("tryPage")));
  EXPECT_EQ(views.text(setupItem("primaryButton")), "It works. Finish setup");
  EXPECT_FALSE(setupItem("primaryButton")->isEnabled());
  QQuickItem* primary = setupItem("primaryButton");
  EXPECT_TRUE(test::runEventLoopUntil(
      [&] {
        return primary->width() >= primary->implicitWidth() &&
               primary->mapToScene({primary->width(), 0}).x() <= window.width() - 30;
      },
      1s))
      << "the longer title fits inside the margin";

  views.hub.sendArm();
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

  views.click(window, "doneButton");
  EXPECT_FALSE(window.isVisible());
  views.setup();
  EXPECT_TRUE(views.shown(setupItem("readyPage"))) << "reopened from the panel";
}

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
  EXPECT_TRUE(views.text(setupItem("inputAccessHint")).contains("No X display")) << "the reason is told";
}

TEST_F(ViewTests, setup_resetAlert_cancelChangesNothing_resetStartsAFreshPairing) {
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  QQuickWindow& window = views.setup();

  // Opened from the keyboard first, then with the mouse.
  setupItem("resetPairingLink")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  views.click(window, "resetCancelButton");
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "resetAlert"); }, 2s));
  EXPECT_TRUE(views.hub.stored.value.has_value()) << "cancel keeps the credential";
  EXPECT_TRUE(views.hub.hub().pairingCode().isEmpty());

  views.click(window, "resetPairingLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "resetAlert"); }, 2s));
  views.click(window, "resetConfirmButton");
  ASSERT_TRUE(views.hub.settle());
  EXPECT_FALSE(views.hub.stored.value.has_value());
  EXPECT_EQ(views.hub.hub().pairingCode().size(), 6) << "reset, then a new attempt";
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.shown(setupItem("resetAlert")); }, 2s));
}

TEST_F(ViewTests, settings_sliderTextRestoreDefaultsAndTwoExports) {
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(1.4, 'f', 2));

  views.hub.hub().setPointerSensitivity(10);
  views.hub.hub().setReverseHorizontal(true);
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(10.0, 'f', 2));
  EXPECT_TRUE(setupItem("reverseHorizontalSwitch")->property("checked").toBool());
  EXPECT_EQ(views.hub.hub().pointerSensitivity(), 10) << "showing never rewrites";

  // The slider moved by keyboard writes grid values.
  QQuickItem* slider = setupItem("sensitivitySlider");
  slider->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Left);
  EXPECT_EQ(views.hub.hub().pointerSensitivity(), 2.95);

  QQuickItem* restore = setupItem("restoreDefaultsButton");
  restore->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("sensitivityValue")), QLocale().toString(1.4, 'f', 2));
  EXPECT_EQ(views.text(setupItem("verticalSensitivityValue")), QLocale().toString(1.0, 'f', 2));
  EXPECT_FALSE(setupItem("reverseHorizontalSwitch")->property("checked").toBool());

  views.saveAnswers = {path("first.txt"), path("missing/second.txt")};
  setupItem("exportButton")->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("exportMessage")), "Diagnostics saved to " + path("first.txt") + ".");
  EXPECT_TRUE(QFile::exists(path("first.txt")));
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(views.text(setupItem("exportMessage")), "Diagnostics export cancelled or failed.");

  // Closed and opened again: no message.
  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "settingsSheet"); }, 2s));
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  EXPECT_FALSE(views.shown(setupItem("exportMessage")));
}

// The preview is laid out on the thread that handles commands: it follows
// them while the sheet is open and is left alone once it closes.
TEST_F(ViewTests, settings_previewFollowsCommandsOnlyWhileOpen) {
  QQuickWindow& window = views.setup();
  views.hub.connectWatch();
  views.hub.sendArm();
  const auto received = [&] {
    return QStringLiteral("\nreceived=%1\n").arg(views.hub.hub().metrics().received);
  };
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  EXPECT_TRUE(views.text(setupItem("diagnosticPreview")).contains(received())) << "fresh when opened";

  const auto before = views.hub.hub().metrics().received;
  for (int i = 0; i < 10; ++i) views.hub.sendMoves(1);
  ASSERT_EQ(views.hub.hub().metrics().received, before + 10);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return views.text(setupItem("diagnosticPreview")).contains(received()); },
                                      2s))
      << views.text(setupItem("diagnosticPreview")).toStdString();

  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "settingsSheet"); }, 2s));
  const QString shownAtClose = views.text(setupItem("diagnosticPreview"));
  for (int i = 0; i < 10; ++i) views.hub.sendMoves(1);
  EXPECT_FALSE(views.settings.previewPending()) << "closed: no preview waits to be laid out";
  EXPECT_EQ(views.text(setupItem("diagnosticPreview")), shownAtClose);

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
  EXPECT_GT(views.licences.paragraphs().size(), 3);
  EXPECT_FALSE(views.shown(setupItem("licencesFallback")));

  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return !views.popupOpen(window, "licencesSheet"); }, 2s));
  EXPECT_TRUE(views.shown(setupItem("settingsSheet"))) << "only the licences sheet closed";
}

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
  QSignalSpy redrawnText(count, SIGNAL(textChanged()));
  for (int i = 0; i < 60; ++i) views.hub.sendMoves(1);
  EXPECT_LE(redrawnText.count(), 2) << "while the burst came";
  EXPECT_TRUE(views.comesToShow(count, "60 commands")) << views.text(count).toStdString();
}

TEST_F(ViewTests, ctrlQ_quitsFromEitherWindow) {
  QSignalSpy quit(&views.engine, &QQmlEngine::quit);
  for (QQuickWindow* window : {&views.setup(), &views.panel(false)}) {
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto before = quit.count();
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), before + 1) << window->objectName().toStdString();
  }
}

TEST_F(ViewTests, panelAsMainWindow_explainsClose_offersQuit_takesTheKeyboard) {
  views.hub.setTrusted(true);
  QQuickWindow& byTray = views.panel(true);
  EXPECT_FALSE(views.shown(panelItem("quitButton"))) << "by the tray, its menu has Quit";
  byTray.close();

  test::UiViews main;
  main.hub.setTrusted(true);
  QQuickWindow& window = main.panel(false);
  QQuickItem* explanation = main.item(window, "closeExplanation");
  ASSERT_NE(explanation, nullptr);
  EXPECT_TRUE(main.shown(explanation));
  EXPECT_TRUE(main.text(explanation).contains("keeps Tavrin running")) << main.text(explanation).toStdString();
  main.click(window, "quitButton");
  EXPECT_EQ(main.shell.quitRequests, 1);

  // Every button is reached by Tab, the disabled stop skipped.
  QStringList reached;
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
  views.hub.defaults.setValue("setupCompleted", true);
  views.hub.defaults.setValue("setupStep", 3);
  views.setup();
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "A status of several sentences. It goes on and on. It must wrap inside the box. "
                            "It must never be cut off at the bottom of its box, however many lines it takes.");
  QQuickItem* box = setupItem("readyStatus");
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
  EXPECT_EQ(window.activeFocusItem(), setupItem("pairingCode")) << "not left on the vanished button";
}

TEST_F(ViewTests, setupWindow_fitsA1280By800ScreenAt200Percent_andScrolls) {
  QQuickWindow& window = views.setup();
  // 1280 × 800 at 200 % leaves 640 × 400 for the whole desktop.
  EXPECT_LE(window.minimumWidth(), 600);
  EXPECT_LE(window.minimumHeight(), 360);
  EXPECT_TRUE(window.maximumWidth() > 760 && window.maximumHeight() > 540) << "resizable";
  window.resize(600, 360);
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.defaults.setValue("setupStep", 2);
  views.setup().close();
  views.setup();
  // The last control of the page is still reached, scrolled into view.
  QQuickItem* reset = setupItem("resetPairingLink");
  ASSERT_TRUE(reachedByTabIntoView(reset, window)) << "scrolled into the 360 high window";
  QQuickItem* primary = setupItem("primaryButton");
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
    test::UiViews views;
    views.hub.setTrusted(true);
    QQuickWindow& window = views.panel(false);
    const int room = window.screen()->availableGeometry().height();
    QQuickItem* quit = views.item(window, "quitButton");
    ASSERT_NE(quit, nullptr);
    QQuickItem* content = views.item(window, "statusView");
    ASSERT_NE(content, nullptr);
    ASSERT_GT(content->implicitHeight(), room)
        << "the text is not large enough to show the fault";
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

QColor borderColour(QQuickItem* item) { return item->property("border").value<QObject*>()->property("color").value<QColor>(); }

// Focus rings and the switches' tracks stand out from the page at 3:1 or
// more (WCAG non-text contrast), in the light and the dark theme.
TEST(ContrastTests, focusRingsAndSwitches_atLeast3To1_lightAndDark) {
  const QPalette original = QGuiApplication::palette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QPalette palette = original;
    if (dark) {
      palette.setColor(QPalette::Window, QColor("#202124"));
      palette.setColor(QPalette::WindowText, QColor("#e8eaed"));
    }
    QGuiApplication::setPalette(palette);
    test::UiViews views;
    QQuickWindow& window = views.setup();
    const QColor page = window.property("color").value<QColor>();
    EXPECT_EQ(page.lightness() < 128, dark) << "the theme followed the desktop";
    views.click(window, "settingsLink");
    ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));

    QQuickItem* button = views.item(window, "restoreDefaultsButton");
    button->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem* ring = button->property("background").value<QQuickItem*>()->findChild<QQuickItem*>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible()) << "shown with keyboard focus";
    EXPECT_GE(contrast(borderColour(ring), page), 3.0) << "focus ring";

    QQuickItem* toggle = views.item(window, "reverseHorizontalSwitch");
    for (const bool on : {false, true}) {
      toggle->setProperty("checked", on);
      EXPECT_GE(contrast(toggle->property("trackBorder").value<QColor>(), page), 3.0) << "switch track, on: " << on;
    }
  }
  QGuiApplication::setPalette(original);
}

// An 18 pt desktop font makes every text larger, none stays at a fixed size.
TEST(FontTests, textFollowsTheDesktopFontSize) {
  const QFont original = QGuiApplication::font();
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
  QGuiApplication::setFont(original);
  for (const auto& [name, size] : normal) {
    EXPECT_GT(size, 0) << name;
    EXPECT_NEAR(large.at(name) / size, 1.8, 0.01) << name << " follows the desktop font";
  }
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
    if (xml.name() == QLatin1String("translation") && xml.attributes().value("type").isEmpty()) {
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
  ASSERT_GT(english.size(), 100);
  views.hub.setTrusted(false);
  QQuickWindow& window = views.setup();
  const auto expectGerman = [&](const char* page) {
    int seen = 0;
    for (const QString& text : shownTexts(window.contentItem())) {
      ++seen;
      EXPECT_FALSE(english.contains(text)) << page << ": " << text.toStdString();
    }
    EXPECT_GT(seen, 8) << page;
  };
  expectGerman("welcome");
  EXPECT_EQ(views.text(views.item(window, "primaryButton")), QString::fromUtf8("Einrichtung starten"));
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
  EXPECT_TRUE(views.comesToShow(views.item(window, "tryCount"), "1 Befehl"));
  views.hub.sendMoves(1);
  EXPECT_TRUE(views.comesToShow(views.item(window, "tryCount"), "2 Befehle"));
  expectGerman("try");
  views.flow.advance();
  expectGerman("ready");
  useTranslations(QLocale::c());
}

TEST(LicenceViewTests, missingNotices_showTheFallbackText) {
  test::UiViews views(QStringLiteral(":/no/such/ThirdPartyNotices.txt"));
  QQuickWindow& window = views.setup();
  views.click(window, "settingsLink");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "settingsSheet"); }, 2s));
  views.item(window, "open-source-licenses")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Space);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return views.popupOpened(window, "licencesSheet"); }, 2s));
  EXPECT_TRUE(views.shown(views.item(window, "licencesFallback")));
  EXPECT_EQ(views.text(views.item(window, "licencesFallback")), "Open source licenses could not be loaded.");
}

}  // namespace
}  // namespace tavrin
