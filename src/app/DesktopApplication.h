#pragma once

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

#include <memory>

namespace tavrin {

class ReceiverGraph;

// The desktop face of the receiver: a tray icon that follows `armed` and
// opens the status panel, and the setup window. Without a tray the panel
// is an ordinary window and both windows open at start-up, so the program
// is never invisible.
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

  // Called from QML and from a second launch.
  Q_INVOKABLE void showSetup();
  Q_INVOKABLE void showPanel();

 private:
  void createTrayIcon();
  void updateTrayIcon();
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  QQuickWindow* createWindow(const char* file, const QVariantMap& properties);
  void placePanelByTray();
  void watchAppearance(QQuickWindow* window);

 private slots:
  void releaseDismissedWindow();

 private:
  ReceiverGraph& graph_;
  bool trayWanted_;
  SetupFlow flow_;
  SettingsModel settings_;
  LicencesModel licences_;
  QQmlEngine engine_;
  QIcon idleIcon_;
  QIcon armedIcon_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  QPointer<QQuickWindow> setupWindow_;
  QPointer<QQuickWindow> panelWindow_;
};

}  // namespace tavrin
