#include "ui/UiViews.h"

#include "support/EventLoop.h"

#include <QColor>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_EQ(views.text(panelItem("panelCount")), QString("%1 commands").arg(views.hub.hub().eventCount()));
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
  const double before = panelItem("panelStatus")->height();
  EXPECT_EQ(views.panel().width(), 340);
  EXPECT_LE(panelItem("panelStatus")->width(), 340 - 36 - 24);
  views.hub.hub().setStatus(ReceiverStatus::Kind::serviceError, "Short.");
  EXPECT_LT(panelItem("panelStatus")->height(), before);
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
  EXPECT_EQ(views.text(setupItem("tryCount")), QString("%1 commands").arg(views.hub.hub().eventCount()));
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
  EXPECT_EQ(views.text(setupItem("exportMessage")), "Diagnostics saved.");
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
