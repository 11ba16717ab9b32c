#include "app/DesktopApplication.h"

#include "app/ReceiverGraph.h"
#include "ui/LicenceNotices.h"
#include "ui/ViewLoader.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

namespace tavrin {

namespace {

QString askWhereToSave(const QString& suggestedName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return QFileDialog::getSaveFileName(nullptr, QObject::tr("Export diagnostics"), folder + '/' + suggestedName,
                                      QObject::tr("Plain text (*.txt)"));
}

}  // namespace

DesktopApplication::DesktopApplication(ReceiverGraph& graph, UserDefaults& defaults, QString versionText,
                                       QString extraReportLines, Tray tray, QObject* parent)
    : QObject(parent),
      graph_(graph),
      trayWanted_(tray == Tray::automatic),
      flow_(graph.receiver(), defaults),
      settings_(graph.receiver(), std::move(versionText), std::move(extraReportLines),
                DiagnosticsExporter(askWhereToSave)),
      licences_(QString::fromLatin1(LicenceNotices::resourcePath)),
      idleIcon_(QStringLiteral(":/qt/qml/Tavrin/Ui/icons/tray-cursor.svg")),
      armedIcon_(QStringLiteral(":/qt/qml/Tavrin/Ui/icons/tray-cursor-motion.svg")) {
  prepareViews(engine_);
  connect(&graph_.receiver(), &MouseReceiver::armedChanged, this, &DesktopApplication::updateTrayIcon);
}

DesktopApplication::~DesktopApplication() {
  delete setupWindow_.data();
  delete panelWindow_.data();
}

void DesktopApplication::start() {
  if (trayWanted_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    createTrayIcon();
    // First run: the setup window comes up by itself.
    if (!flow_.setupCompleted()) showSetup();
    return;
  }
  QTextStream(stdout) << tr("No system tray on this desktop: the status panel opens as a window.") << Qt::endl;
  showPanel();
  showSetup();
}

void DesktopApplication::createTrayIcon() {
  trayMenu_ = std::make_unique<QMenu>();
  trayMenu_->addAction(tr("Show status"), this, &DesktopApplication::showPanel);
  trayMenu_->addAction(tr("Setup & settings"), this, &DesktopApplication::showSetup);
  QAction* stop = trayMenu_->addAction(tr("Emergency Stop"), &graph_, &ReceiverGraph::emergencyStop);
  connect(trayMenu_.get(), &QMenu::aboutToShow, stop, [this, stop] { stop->setEnabled(graph_.receiver().armed()); });
  trayMenu_->addSeparator();
  trayMenu_->addAction(tr("Quit Tavrin"), qApp, &QCoreApplication::quit);

  trayIcon_ = std::make_unique<QSystemTrayIcon>();
  trayIcon_->setToolTip(tr("Tavrin"));
  trayIcon_->setContextMenu(trayMenu_.get());
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &DesktopApplication::trayActivated);
  updateTrayIcon();
  trayIcon_->show();
}

void DesktopApplication::updateTrayIcon() {
  if (trayIcon_) {
    trayIcon_->setIcon(graph_.receiver().armed() ? armedIcon_ : idleIcon_);
  }
}

void DesktopApplication::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
  if (panelWindow_ && panelWindow_->isVisible()) {
    panelWindow_->close();
    return;
  }
  showPanel();
}

QQuickWindow* DesktopApplication::createWindow(const char* file, const QVariantMap& properties) {
  QString error;
  QQuickWindow* window = tavrin::createWindow(engine_, QString::fromLatin1(file), properties, &error);
  if (window == nullptr) {
    QTextStream(stderr) << "Cannot create " << file << ": " << error << Qt::endl;
    return nullptr;
  }
  watchAppearance(window);
  return window;
}

void DesktopApplication::watchAppearance(QQuickWindow* window) {
  // Each showing of a window installs the Escape stop afresh.
  connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
    if (visible) graph_.installEmergencyStop();
  });
  connect(window, SIGNAL(dismissed()), this, SLOT(releaseDismissedWindow()));
}

void DesktopApplication::releaseDismissedWindow() {
  // A closed window is made anew when next shown: the receiver mostly runs
  // with no window at all, and a kept scene graph would hold its memory.
  if (auto* window = qobject_cast<QQuickWindow*>(sender())) window->deleteLater();
  QTimer::singleShot(0, this, [this] {
    engine_.collectGarbage();
    engine_.trimComponentCache();
    ::malloc_trim(0);
  });
}

void DesktopApplication::showSetup() {
  if (!setupWindow_) {
    setupWindow_ = createWindow("SetupWindow.qml", {{"receiver", QVariant::fromValue<QObject*>(&graph_.receiver())},
                                                    {"flow", QVariant::fromValue<QObject*>(&flow_)},
                                                    {"settings", QVariant::fromValue<QObject*>(&settings_)},
                                                    {"licences", QVariant::fromValue<QObject*>(&licences_)}});
    if (!setupWindow_) return;
  }
  QMetaObject::invokeMethod(setupWindow_, "present");
}

void DesktopApplication::showPanel() {
  if (!panelWindow_) {
    panelWindow_ = createWindow("StatusPanelWindow.qml", {{"receiver", QVariant::fromValue<QObject*>(&graph_.receiver())},
                                                          {"flow", QVariant::fromValue<QObject*>(&flow_)},
                                                          {"shell", QVariant::fromValue<QObject*>(this)},
                                                          {"byTray", trayIcon_ != nullptr}});
    if (!panelWindow_) return;
  }
  if (trayIcon_) placePanelByTray();
  panelWindow_->show();
  panelWindow_->raise();
  panelWindow_->requestActivate();
}

void DesktopApplication::placePanelByTray() {
  const QRect icon = trayIcon_->geometry();
  QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : QGuiApplication::primaryScreen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size(panelWindow_->width(), panelWindow_->height());
  // Below the icon when it sits at the top of the screen, above it otherwise;
  // without a known icon place, the top-right corner.
  QPoint at = icon.isValid() ? QPoint(icon.center().x() - size.width() / 2,
                                      icon.center().y() < area.center().y() ? icon.bottom() + 4 : icon.top() - size.height() - 4)
                             : QPoint(area.right() - size.width() - 8, area.top() + 8);
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  panelWindow_->setPosition(at);
}

}  // namespace tavrin
