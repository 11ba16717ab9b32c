/*
 * Checks the model behind the settings sheet: slider values, restored defaults, the diagnostics
 * preview and its export. Settings go through the model into the hub, and the tests read them back
 * from the hub and from the stored defaults. The preview is refreshed on opening and, while the
 * sheet stays open, after commands but at a limited pace; closing drops a refresh still waiting.
 * Exports take their path from a callback, so the tests can script a choice, a cancellation or a
 * failure.
 */
#include "ui/SettingsModel.h"

#include "support/EventLoop.h"
#include "ui/UiHub.h"

#include <QFile>
#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

class SettingsModelTests : public ::testing::Test {
 protected:
  SettingsModel model(DiagnosticsExporter::SaveLocation where = {}) {
    // The closing lines come from a callback that reads extraLines at each call, so a test can
    // change them after the model is made.
    return SettingsModel(hub.hub(), "0.1.0 (abc1234)", [this] { return extraLines; }, DiagnosticsExporter(std::move(where)));
  }
  QString extraLines = QStringLiteral("credential_store=file");
  QString path(const char* name) const { return QString::fromStdString((hub.directory.path() / name).string()); }

  test::UiHub hub;
};

TEST_F(SettingsModelTests, valueText_twoFractionDigitsInTheLocale) {
  auto settings = model();
  // The default locale is shared by the whole process, so the test ends by setting it to C again.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(settings.valueText(1.4), "1.40");
  EXPECT_EQ(settings.valueText(10), "10.00");
  EXPECT_EQ(settings.valueText(0.25), "0.25");
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(settings.valueText(1.4), "1,40");
  QLocale::setDefault(QLocale::c());
}

TEST_F(SettingsModelTests, sliders_writeGridValues_storedOutOfRangeValueIsShownNotRewritten) {
  auto settings = model();
  // This literal is the double just above 1.4, the sort of residue slider arithmetic leaves; the
  // value that reaches the hub must equal 1.4 exactly.
  settings.setSensitivity(1.4000000000000001);
  EXPECT_EQ(hub.hub().pointerSensitivity(), 1.4);
  settings.setVerticalSensitivity(0.73);
  EXPECT_EQ(hub.hub().verticalSensitivity(), 0.75);
  EXPECT_EQ(hub.defaults.value(MouseReceiver::verticalSensitivityKey).toDouble(), 0.75);

  // Set on the hub directly, past the slider's rounding, as a value from elsewhere would be.
  hub.hub().setPointerSensitivity(10);
  EXPECT_EQ(settings.valueText(hub.hub().pointerSensitivity()), "10.00");
  EXPECT_EQ(hub.hub().pointerSensitivity(), 10);
}

TEST_F(SettingsModelTests, restoreDefaults_writesAllFour) {
  auto settings = model();
  hub.hub().setPointerSensitivity(2.5);
  hub.hub().setVerticalSensitivity(0.5);
  hub.hub().setReverseHorizontal(true);
  hub.hub().setReverseVertical(true);
  settings.restoreDefaults();
  EXPECT_EQ(hub.hub().pointerSensitivity(), 1.4);
  EXPECT_EQ(hub.hub().verticalSensitivity(), 1.0);
  EXPECT_FALSE(hub.hub().reverseHorizontal());
  EXPECT_FALSE(hub.hub().reverseVertical());
  EXPECT_EQ(hub.defaults.value(MouseReceiver::pointerSensitivityKey).toDouble(), 1.4);
  EXPECT_EQ(hub.defaults.value(MouseReceiver::reverseVerticalKey).toBool(), false);
}

TEST_F(SettingsModelTests, preview_isTheEmptyReportPlusWhereTheCredentialIs) {
  auto settings = model();
  const QStringList lines = settings.diagnosticPreview().split('\n');
  // Nine report lines, indexes 0 to 8, and one closing line.
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(lines[0], "app_version=0.1.0 (abc1234)");
  EXPECT_EQ(lines[8], "latency_p95_ms=unavailable");
  EXPECT_EQ(lines[9], "credential_store=file");
  const auto start = QDateTime::fromString(lines[1].mid(6), Qt::ISODate);
  const auto end = QDateTime::fromString(lines[2].mid(4), Qt::ISODate);
  // An empty report still spans one hour: 3600 seconds from start to end.
  EXPECT_EQ(start.secsTo(end), 3600);

  // The closing lines are asked anew: Bluetooth may have changed since.
  extraLines = QStringLiteral("credential_store=file\nbluetooth=adapter-off");
  EXPECT_TRUE(settings.diagnosticPreview().endsWith("\ncredential_store=file\nbluetooth=adapter-off"));
}

// Every command changes the counters; the report is laid out on the thread
// that handles them, so it is read only while the sheet is open, once per
// pace however many commands came.
TEST_F(SettingsModelTests, preview_followsCommandsOnlyWhileOpen_oncePerPace) {
  using namespace std::chrono_literals;
  auto settings = model();
  int previews = 0;
  QObject::connect(&settings, &SettingsModel::previewChanged, [&] { ++previews; });
  hub.connectWatch();
  hub.sendArm();
  // Calls sendMoves once per command, so moves(20) raises the event count by 20; the arming before
  // it is not counted.
  const auto moves = [&](int count) {
    for (int i = 0; i < count; ++i) hub.sendMoves(1);
  };
  moves(20);
  ASSERT_EQ(hub.hub().eventCount(), 20);
  EXPECT_EQ(previews, 0) << "closed: not read";
  EXPECT_FALSE(settings.previewPending()) << "closed: nothing comes later either";

  settings.open();
  EXPECT_EQ(previews, 1) << "opened with a fresh preview";
  moves(50);
  ASSERT_EQ(hub.hub().eventCount(), 70);
  EXPECT_EQ(previews, 1) << "not one per command";
  EXPECT_TRUE(settings.previewPending());
  // Returns as soon as the delayed preview arrives, or fails after five seconds.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return previews > 1; }, 5s));
  EXPECT_EQ(previews, 2) << "fifty commands, one preview";
  EXPECT_FALSE(settings.previewPending());
  // The line feeds on both sides force a match on the whole line, so received=7 could not pass for
  // received=70.
  const QString received = QStringLiteral("\nreceived=%1\n").arg(hub.hub().metrics().received);
  EXPECT_TRUE(settings.diagnosticPreview().contains(received)) << settings.diagnosticPreview().toStdString();

  moves(5);
  EXPECT_TRUE(settings.previewPending());
  settings.close();
  EXPECT_FALSE(settings.previewPending()) << "a change pending at close is dropped";
  moves(5);
  EXPECT_FALSE(settings.previewPending());
  EXPECT_EQ(previews, 2);
}

TEST_F(SettingsModelTests, exports_secondMessageReplacesFirst_failureSaysWhyAndCancelSaysSo) {
  // One answer per export, taken in this order; the empty string stands for a cancelled choice and
  // the third path lies in a folder that does not exist. The list is declared before the model
  // because the callback holds a reference to it.
  QStringList answers = {path("one.txt"), QString(), path("missing/three.txt"), path("four.txt")};
  auto settings = model([&](const QString&) { return answers.takeFirst(); });

  settings.exportDiagnostics();
  EXPECT_EQ(settings.exportMessage(), "Diagnostics saved to " + path("one.txt") + ".") << "says where";
  QFile saved(path("one.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().endsWith("\ncredential_store=file"));

  settings.exportDiagnostics();
  EXPECT_EQ(settings.exportMessage(), "Diagnostics export cancelled.");
  settings.exportDiagnostics();
  EXPECT_EQ(settings.exportMessage(),
            "Diagnostics not saved: " + path("missing") + ": No such file or directory.");
  settings.exportDiagnostics();
  EXPECT_EQ(settings.exportMessage(), "Diagnostics saved to " + path("four.txt") + ".");

  settings.open();
  EXPECT_TRUE(settings.exportMessage().isEmpty()) << "a reopened sheet starts without a message";
}

TEST(SettingsVersionTests, versionText_unknownInPlaceOfMissingParts) {
  EXPECT_EQ(SettingsModel::versionText("0.1.0", "abc"), "0.1.0 (abc)");
  EXPECT_EQ(SettingsModel::versionText("", ""), "unknown (unknown)");
}

}  // namespace
}  // namespace tavrin
