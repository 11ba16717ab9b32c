/*
 * Passes slider values and defaults on to the hub and builds the diagnostics report from the hub's
 * metrics on each read, so no report text or sensitivity is kept here. Counter changes reach the
 * views through a single-shot timer that is started only between open() and close(). An export
 * goes round that timer: it builds its own report and turns the exporter's result into one
 * message.
 */
#include "ui/SettingsModel.h"

#include "receiver/MouseReceiver.h"
#include "ui/SliderGrid.h"

#include <QDir>
#include <QLocale>

#include <chrono>
#include <string>
#include <utility>

namespace tavrin {

SettingsModel::SettingsModel(MouseReceiver& receiver, QString appVersion, ReportLines extraReportLines,
                             DiagnosticsExporter exporter, QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      appVersion_(std::move(appVersion)),
      extraReportLines_(std::move(extraReportLines)),
      exporter_(std::move(exporter)),
      sensitivityFrom_(sensitivityGrid.from),
      sensitivityTo_(sensitivityGrid.to),
      verticalFrom_(verticalGrid.from),
      verticalTo_(verticalGrid.to),
      sliderStep_(sliderStep) {
  // The preview follows the metrics; its one-hour window moves with them.
  previewPace_.setSingleShot(true);
  previewPace_.setInterval(previewPaceMs);
  connect(&previewPace_, &QTimer::timeout, this, &SettingsModel::previewChanged);
  connect(&receiver_, &MouseReceiver::metricsChanged, this, &SettingsModel::countersChanged);
  connect(&receiver_, &MouseReceiver::eventCountChanged, this, &SettingsModel::countersChanged);
}

// Every command changes the counters: a preview per command would lay out
// the report for each, so changes within one pace make one preview.
void SettingsModel::countersChanged() {
  // A running timer is left alone, because restarting it on each change would put the preview off
  // for as long as changes kept coming. With changes at 0, 100 and 200 ms, one preview comes at
  // about 250 ms and reads the counters as they stand then.
  if (open_ && !previewPace_.isActive()) {
    previewPace_.start();
  }
}

// An empty part reads "unknown": version "1.2" with no build gives "1.2 (unknown)".
QString SettingsModel::versionText(const QString& version, const QString& build) {
  const auto orUnknown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("unknown") : value; };
  return orUnknown(version) + " (" + orUnknown(build) + ")";
}

QString SettingsModel::diagnosticPreview() const {
  // Taken once, so both bounds come from the same instant and the window is exactly 3600 seconds.
  const auto end = std::chrono::system_clock::now();
  QString report = QString::fromStdString(
      receiver_.metrics().report(appVersion_.toStdString(), end - std::chrono::seconds(3600), end));
  // An unset callback counts as no lines, since calling an empty std::function throws. Empty text
  // adds no stray line break.
  if (const QString lines = extraReportLines_ ? extraReportLines_() : QString(); !lines.isEmpty()) {
    report += '\n' + lines;
  }
  return report;
}

void SettingsModel::open() {
  open_ = true;
  setExportMessage({});
  emit previewChanged();
}

void SettingsModel::close() {
  open_ = false;
  // Drops a preview still waiting; nothing is lost, as open() announces a fresh one itself.
  previewPace_.stop();
}

QString SettingsModel::valueText(double value) const {
  return QLocale().toString(value, 'f', 2);
}

void SettingsModel::setSensitivity(double value) {
  receiver_.setPointerSensitivity(sensitivityGrid.snapped(value));
}

void SettingsModel::setVerticalSensitivity(double value) {
  receiver_.setVerticalSensitivity(verticalGrid.snapped(value));
}

void SettingsModel::restoreDefaults() {
  receiver_.setPointerSensitivity(defaultPointerSensitivity);
  receiver_.setVerticalSensitivity(defaultVerticalSensitivity);
  receiver_.setReverseHorizontal(false);
  receiver_.setReverseVertical(false);
}

void SettingsModel::exportDiagnostics() {
  // Computed anew: the preview on screen may be a little older.
  const auto saved = exporter_.exportText(diagnosticPreview(), QString::fromLatin1(suggestedReportName));
  // Where it went, so the user can find it to send it; or why not.
  if (!saved) {
    setExportMessage(tr("Diagnostics not saved: %1.").arg(saved.error()));
  } else if (saved->isEmpty()) {
    // The exporter reports a cancel as success with an empty path, so this case must come before
    // the one that shows the path.
    setExportMessage(tr("Diagnostics export cancelled."));
  } else {
    setExportMessage(tr("Diagnostics saved to %1.").arg(QDir::toNativeSeparators(*saved)));
  }
}

void SettingsModel::setExportMessage(const QString& message) {
  exportMessage_ = message;
  emit exportMessageChanged();
}

}  // namespace tavrin
