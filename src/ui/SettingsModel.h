#pragma once

#include "ui/DiagnosticsExporter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace tavrin {

class MouseReceiver;

// Behind the settings sheet: the sliders' grid and value text, the pointer
// defaults, the diagnostics preview and its export.
class SettingsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString diagnosticPreview READ diagnosticPreview NOTIFY previewChanged)
  Q_PROPERTY(QString exportMessage READ exportMessage NOTIFY exportMessageChanged)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
  // The sliders' ranges and step, from the one place they are defined.
  Q_PROPERTY(double sensitivityFrom MEMBER sensitivityFrom_ CONSTANT)
  Q_PROPERTY(double sensitivityTo MEMBER sensitivityTo_ CONSTANT)
  Q_PROPERTY(double verticalFrom MEMBER verticalFrom_ CONSTANT)
  Q_PROPERTY(double verticalTo MEMBER verticalTo_ CONSTANT)
  Q_PROPERTY(double sliderStep MEMBER sliderStep_ CONSTANT)

 public:
  static constexpr const char* suggestedReportName = "tavrin-diagnostics.txt";

  // Lines after the counters (where the credential is kept, the state of
  // Bluetooth), asked anew for every report.
  using ReportLines = std::function<QString()>;

  // `appVersion` is "<version> (<build>)".
  SettingsModel(MouseReceiver& receiver, QString appVersion, ReportLines extraReportLines, DiagnosticsExporter exporter,
                QObject* parent = nullptr);

  QString diagnosticPreview() const;
  QString exportMessage() const { return exportMessage_; }
  QString appVersion() const { return appVersion_; }

  // The sheet opens with no export message and a fresh preview. While it
  // is open the preview follows the hub's counters at most four times a
  // second; closed, it is not read at all: its text is laid out on the
  // thread that handles the watch's commands.
  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  // A change of the counters is waiting for the next preview.
  bool previewPending() const { return previewPace_.isActive(); }
  static constexpr int previewPaceMs = 250;

  // Two fraction digits in the user's locale.
  Q_INVOKABLE QString valueText(double value) const;
  Q_INVOKABLE void setSensitivity(double value);
  Q_INVOKABLE void setVerticalSensitivity(double value);
  Q_INVOKABLE void restoreDefaults();
  Q_INVOKABLE void exportDiagnostics();

  static QString versionText(const QString& version, const QString& build);

 signals:
  void previewChanged();
  void exportMessageChanged();

 private:
  void setExportMessage(const QString& message);
  void countersChanged();

  MouseReceiver& receiver_;
  QString appVersion_;
  ReportLines extraReportLines_;
  DiagnosticsExporter exporter_;
  QString exportMessage_;
  bool open_ = false;
  QTimer previewPace_;
  double sensitivityFrom_;
  double sensitivityTo_;
  double verticalFrom_;
  double verticalTo_;
  double sliderStep_;
};

}  // namespace tavrin
