#pragma once

#include "platform/bluez/BluezAvailability.h"
#include "settings/UserDefaults.h"

#include "ui/LicencesModel.h"
#include "ui/SettingsModel.h"
#include "ui/SetupFlow.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <optional>

#include <memory>
#include <type_traits>

namespace tavrin {

class ReceiverGraph;

// The desktop face of the receiver: a tray icon that follows `armed` and
// opens the status panel, and the setup window. Without a tray the panel
// is the main window: it opens at start-up and at every later launch, says
// what closing it does, and closing it leaves a notification saying how to
// come back; Ctrl+Q quits from either window. On Wayland, which places
// windows itself, the setup window stands in for the main window while open.
class DesktopApplication : public QObject {
  Q_OBJECT

 public:
  enum class Tray { automatic, none };

  DesktopApplication(ReceiverGraph& graph, UserDefaults& defaults, QString versionText, QString extraReportLines,
                     Tray tray = Tray::automatic, QObject* parent = nullptr);
  ~DesktopApplication() override;

  void start();

  bool hasTrayIcon() const { return trayIcon_ != nullptr; }
  QQuickWindow* setupWindow() const { return setupWindow_; }
  QQuickWindow* panelWindow() const { return panelWindow_; }
  const BluezAvailability& bluetooth() const { return bluetooth_; }

  // Called from QML and from a second launch.
  Q_INVOKABLE void showSetup();
  Q_INVOKABLE void showPanel();
  Q_INVOKABLE void quit();

 private:
  void createTrayIcon();
  void updateTrayIcon();
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  QQuickWindow* createWindow(const char* file, const QVariantMap& properties);
  void placePanelByTray();
  void placeBesidePanel(QQuickWindow& window);
  void watchAppearance(QQuickWindow* window);
  void tellStillRunning();

 private slots:
  void releaseDismissedWindow();
  void panelDismissed();
  void openPanel();

 private:
  ReceiverGraph& graph_;
  bool trayWanted_;
  // Why Bluetooth is not ready, for the setup page and the report.
  BluezAvailability bluetooth_;
  SetupFlow flow_;
  SettingsModel settings_;
  LicencesModel licences_;
  QQmlEngine engine_;
  QIcon idleIcon_;
  QIcon armedIcon_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::optional<bool> trayShowsArmed_;
  QPointer<QQuickWindow> setupWindow_;
  QPointer<QQuickWindow> panelWindow_;
  bool toldStillRunning_ = false;
  // Wayland without a tray: the setup window replaces the main window while open.
  bool oneWindowAtATime_ = false;
  // The tray's panel is a layer surface: the compositor places it.
  bool panelInLayer_ = false;
};

}  // namespace tavrin
