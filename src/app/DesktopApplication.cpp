#include "app/DesktopApplication.h"

#include "app/ReceiverGraph.h"
#include "app/SaveDialog.h"
#include "platform/wayland/WaylandPanelLayer.h"
#include "platform/x11/X11TaskbarHint.h"
#include "ui/LicenceNotices.h"
#include "ui/ViewLoader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <utility>

namespace tavrin {

// The report lambda reads bluetooth_ each time it is called, so the text carries the state of that
// moment, not of construction.
DesktopApplication::DesktopApplication(ReceiverGraph& graph, UserDefaults& defaults, QString versionText,
                                       QString extraReportLines, Tray tray, QObject* parent)
    : QObject(parent),
      graph_(graph),
      trayWanted_(tray == Tray::automatic),
      bluetooth_(QDBusConnection::systemBus()),
      flow_(graph.receiver(), defaults),
      settings_(graph.receiver(), std::move(versionText),
                [this, lines = std::move(extraReportLines)] { return lines + '\n' + bluetooth_.reportLine(); },
                DiagnosticsExporter(askWhereToSave)),
      licences_(QString::fromLatin1(LicenceNotices::resourcePath)),
      idleIcon_(QStringLiteral(":/qt/qml/Tavrin/Ui/icons/tray-mark.svg")),
      armedIcon_(QStringLiteral(":/qt/qml/Tavrin/Ui/icons/tray-mark-armed.svg")) {
  // engine_ is declared after the models its windows are handed, so it is destroyed before them.
  prepareViews(engine_);
  // Qt.quit() from Ctrl+Q in either window.
  connect(&engine_, &QQmlEngine::quit, this, &DesktopApplication::quit, Qt::QueuedConnection);
  connect(&graph_.receiver(), &MouseReceiver::armedChanged, this, &DesktopApplication::updateTrayIcon);
  // Each Bluetooth report from the receiver is explained afresh.
  connect(&graph_.receiver(), &MouseReceiver::bluetoothReadyChanged, &bluetooth_, &BluezAvailability::check);
  connect(&bluetooth_, &BluezAvailability::changed, &settings_, &SettingsModel::previewChanged);
  bluetooth_.check();
}

// Windows go first, while the engine and models they use still exist; the member destructors run
// after this body. A window already released reads as null, and deleting null does nothing.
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
  QTextStream(stdout) << "No system tray on this desktop: the status panel is the main window." << Qt::endl;
  // A Wayland compositor places every window itself: KWin cascades a second
  // window over the first, GNOME may too. The setup window then takes the
  // main window's place, with its status and controls, so nothing is covered.
  oneWindowAtATime_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (!oneWindowAtATime_ || flow_.setupCompleted()) openPanel();
  if (!flow_.setupCompleted()) showSetup();
}

void DesktopApplication::quit() {
  QCoreApplication::quit();
}

// The menu must outlive the icon: setContextMenu() takes no ownership, and trayIcon_, declared
// later, is destroyed first.
void DesktopApplication::createTrayIcon() {
  trayMenu_ = std::make_unique<QMenu>();
  trayMenu_->addAction(tr("Show status"), this, &DesktopApplication::showPanel);
  // "&&": a single "&" would mark the next letter as the access key.
  trayMenu_->addAction(tr("Setup & settings").replace('&', QStringLiteral("&&")), this, &DesktopApplication::showSetup);
  QAction* stop = trayMenu_->addAction(tr("Emergency Stop"), &graph_, &ReceiverGraph::emergencyStop);
  connect(trayMenu_.get(), &QMenu::aboutToShow, stop, [this, stop] { stop->setEnabled(graph_.receiver().armed()); });
  trayMenu_->addSeparator();
  trayMenu_->addAction(tr("Quit Tavrin"), this, &DesktopApplication::quit);

  trayIcon_ = std::make_unique<QSystemTrayIcon>();
  trayIcon_->setToolTip(tr("Tavrin"));
  trayIcon_->setContextMenu(trayMenu_.get());
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &DesktopApplication::trayActivated);
  // An empty value forces the first paint even when disarmed, so the icon has its image before
  // show().
  trayShowsArmed_.reset();
  updateTrayIcon();
  trayIcon_->show();
}

// Does nothing until an icon exists. From empty, a disarmed receiver paints the idle icon and
// stores false; another false is skipped, and true then paints the armed icon.
void DesktopApplication::updateTrayIcon() {
  // armedChanged comes with every assignment; only a change repaints.
  if (trayIcon_ && (!trayShowsArmed_ || *trayShowsArmed_ != graph_.receiver().armed())) {
    trayShowsArmed_ = graph_.receiver().armed();
    trayIcon_->setIcon(*trayShowsArmed_ ? armedIcon_ : idleIcon_);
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

// Returns null after printing the reason to stderr, so callers must check before using the window.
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
  // The Escape stop is installed once at start-up; showing a window leaves it.
  connect(window, SIGNAL(dismissed()), this, SLOT(releaseDismissedWindow()));
}

// Must be reached through a signal, since sender() names the window to delete.
void DesktopApplication::releaseDismissedWindow() {
  // A closed window is made anew when next shown: the receiver mostly runs
  // with no window at all, and a kept scene graph would hold its memory.
  if (auto* window = qobject_cast<QQuickWindow*>(sender())) window->deleteLater();
  // The zero timer lets the deferred delete run first, so the collection and trimming can free
  // what the window held.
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
                                                    {"licences", QVariant::fromValue<QObject*>(&licences_)},
                                                    {"bluetooth", QVariant::fromValue<QObject*>(&bluetooth_)}});
    if (!setupWindow_) return;
    if (oneWindowAtATime_) {
      setupWindow_->setProperty("shell", QVariant::fromValue<QObject*>(this));
      connect(setupWindow_, SIGNAL(dismissed()), this, SLOT(openPanel()));
    } else if (!trayIcon_) {
      placeBesidePanel(*setupWindow_);
    }
  }
  // Hidden, not closed: closing would tell the user it keeps running.
  if (oneWindowAtATime_ && panelWindow_) panelWindow_->hide();
  QMetaObject::invokeMethod(setupWindow_, "present");
}

void DesktopApplication::showPanel() {
  // While the setup window stands in for the main window, it is the one shown.
  if (oneWindowAtATime_ && setupWindow_ && setupWindow_->isVisible()) {
    QMetaObject::invokeMethod(setupWindow_, "present");
    return;
  }
  openPanel();
}

void DesktopApplication::openPanel() {
  if (!panelWindow_) {
    panelWindow_ = createWindow("StatusPanelWindow.qml", {{"receiver", QVariant::fromValue<QObject*>(&graph_.receiver())},
                                                          {"flow", QVariant::fromValue<QObject*>(&flow_)},
                                                          {"shell", QVariant::fromValue<QObject*>(this)},
                                                          {"byTray", trayIcon_ != nullptr}});
    if (!panelWindow_) return;
    if (!trayIcon_) connect(panelWindow_, SIGNAL(dismissed()), this, SLOT(panelDismissed()));
    // Part of the tray icon, not a window of its own: on Wayland a layer
    // surface where the compositor has them (KWin, sway), as X11 gets a hint.
    panelInLayer_ = trayIcon_ && placeInTopLayer(*panelWindow_, 8);
  }
  if (trayIcon_) {
    if (!panelInLayer_) placePanelByTray();
    if (!panelWindow_->isVisible()) {
      if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        keepOffTaskbar(x11->connection(), static_cast<xcb_window_t>(panelWindow_->winId()));
      }
    }
  } else if (!panelWindow_->isVisible()) {
    const QRect area = panelWindow_->screen()->availableGeometry();
    panelWindow_->setPosition(area.right() - panelWindow_->width() - 24, area.top() + 24);
  }
  panelWindow_->show();
  panelWindow_->raise();
  panelWindow_->requestActivate();
}

void DesktopApplication::panelDismissed() {
  // The main window closed but the watch is still served: say so where the
  // desktop shows it, once per run.
  if (!toldStillRunning_) tellStillRunning();
  toldStillRunning_ = true;
}

void DesktopApplication::tellStillRunning() {
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
  // Short enough for a one-line banner (GNOME cuts the rest).
  const QString body = graph_.receiver().paired() ? tr("Your watch can still move the pointer. Open Tavrin to quit.")
                                                  : tr("No watch paired yet. Open Tavrin to pair or quit.");
  notify << QStringLiteral("Tavrin") << 0u << QStringLiteral("dev.local.ostrel.TavrinReceiver") << tr("Tavrin keeps running")
         << body << QStringList() << hints << -1;
  notify.setAutoStartService(true);
  QDBusConnection::sessionBus().send(notify);
}

void DesktopApplication::placeBesidePanel(QQuickWindow& window) {
  // Side by side with the main window, never on top of it (where the window
  // manager takes our place): on the wider side, narrowed to the room there
  // if need be, as it scrolls what does not fit.
  if (!panelWindow_) return;
  QScreen* screen = panelWindow_->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  constexpr int gap = 16;
  const int roomLeft = panelWindow_->x() - gap - area.left();
  const int roomRight = area.right() + 1 - (panelWindow_->x() + panelWindow_->width() + gap);
  const int room = std::max(roomLeft, roomRight);
  if (room < window.minimumWidth()) return;
  window.setWidth(std::min(window.width(), room));
  const int x = roomLeft >= roomRight ? panelWindow_->x() - gap - window.width()
                                      : panelWindow_->x() + panelWindow_->width() + gap;
  window.setPosition(x, std::max(area.top(), std::min(panelWindow_->y(), area.bottom() + 1 - window.height())));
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
  // std::clamp needs a low bound not above the high one; the max keeps that when the panel is
  // larger than the area, pinning it to the left or top edge. An icon centred at 1900 asks for
  // 1720 with a 360 wide panel and gets 1559 on a 1920 wide area starting at 0.
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  panelWindow_->setPosition(at);
}

}  // namespace tavrin
