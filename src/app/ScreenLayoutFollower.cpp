/*
 * Copies the screen geometry Qt knows into a layout object that readers share through a
 * shared_ptr. A first snapshot is taken at construction, and later screen signals rebuild the
 * whole list instead of patching it. Without a QGuiApplication, a Wayland follower is handed the
 * same object.
 */
#include "app/ScreenLayoutFollower.h"

#include "platform/wayland/WaylandOutputFollower.h"

#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace tavrin {

namespace {

QGuiApplication* guiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

std::vector<Rect> qtDisplays() {
  std::vector<Rect> displays;
  if (!guiApplication()) {
    return displays;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const Rect rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    // The primary goes in front wherever Qt lists it: A, B with B primary becomes B, A.
    displays.insert(screen == primary ? displays.begin() : displays.end(), rect);
  }
  return displays;
}

}  // namespace

ScreenLayoutFollower::ScreenLayoutFollower(QObject* parent) : QObject(parent) {
  auto* application = guiApplication();
  if (!application) {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      new WaylandOutputFollower(layout_, this);
    }
    return;
  }
  layout_->set(qtDisplays());
  const auto update = [layout = layout_] { layout->set(qtDisplays()); };
  const auto watch = [this, update](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, update);
  };
  for (QScreen* screen : QGuiApplication::screens()) {
    watch(screen);
  }
  // A screen plugged in later needs its own geometry connection, or moving it afterwards would go
  // unnoticed.
  connect(application, &QGuiApplication::screenAdded, this, [update, watch](QScreen* screen) {
    watch(screen);
    update();
  });
  // Queued: while the signal is delivered the removed screen may still be listed.
  connect(application, &QGuiApplication::screenRemoved, this, update, Qt::QueuedConnection);
  connect(application, &QGuiApplication::primaryScreenChanged, this, update);
}

}  // namespace tavrin
