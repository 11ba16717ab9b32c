// Renders the panel in each state, each setup page, the ready page, the
// settings and the licences to PNG files, for the README and for looking
// at by eye. Run by scripts/screenshots.sh under Xvfb, not as a test.
#include "ui/UiViews.h"

#include "platform/bluez/BluezAvailability.h"
#include "support/EventLoop.h"
#include "ui/Translations.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

QString outputDir;
bool german = false;

// After the views are made: they start in the locale's language.
void localise() {
  if (german) useTranslations(QLocale(QLocale::German, QLocale::Germany));
}
QString suffix;
QStringList only;

void save(QQuickWindow& window, const QString& name) {
  if (!only.isEmpty() && !only.contains(name)) return;
  // Let bindings, layouts, the scene graph and the command count (read four
  // times a second) settle first.
  test::runEventLoopFor(300ms);
  const QImage image = window.grabWindow();
  const QString path = outputDir + "/" + name + suffix + ".png";
  std::printf("%s %s (%dx%d)\n", image.save(path) ? "wrote" : "FAILED", qPrintable(path), image.width(), image.height());
}

void panelShots() {
  struct State {
    const char* name;
    std::function<void(test::UiHub&)> setUp;
  };
  const State states[] = {
      {"panel-no-session", [](test::UiHub& hub) { hub.hub().setStatus(ReceiverStatus::Kind::ready); }},
      {"panel-connected", [](test::UiHub& hub) { hub.connectWatch(); }},
      {"panel-armed",
       [](test::UiHub& hub) {
         hub.connectWatch();
         hub.sendArm();
         hub.sendMoves(41);
       }},
      {"panel-no-trust", [](test::UiHub& hub) { hub.setTrusted(false); }},
      // A code on screen, after one wrong try on the watch.
      {"panel-wrong-code",
       [](test::UiHub& hub) {
         hub.hub().startPairing();
         hub.hub().setStatus(ReceiverStatus::Kind::wrongCode, QStringLiteral("4"));
       }},
  };
  for (const auto& state : states) {
    test::UiViews views;
    localise();
    views.hub.hub().setBluetoothReady(true);
    views.hub.setTrusted(true);
    state.setUp(views.hub);
    save(views.panel(), state.name);
  }
  // Without a tray: the main window, with its Quit.
  test::UiViews views;
  localise();
  views.hub.hub().setBluetoothReady(true);
  views.hub.setTrusted(true);
  views.hub.connectWatch();
  save(views.panel(false), "panel-main-window");
  // On Wayland with no readable keyboard: the status stays, Escape's line beside it.
  test::UiViews noEscape;
  localise();
  noEscape.hub.hub().setBluetoothReady(true);
  noEscape.hub.setTrusted(true);
  noEscape.hub.connectWatch();
  noEscape.hub.hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
  save(noEscape.panel(false), "panel-main-window-no-escape");
}

void setupShots() {
  {
    test::UiViews views;
    localise();
    views.hub.setTrusted(false);
    save(views.setup(), "setup-welcome");
    views.flow.advance();
    save(views.setup(), "setup-permissions");
    // Scrolled to its end, once laid out: the sharing note whole.
    test::runEventLoopFor(300ms);
    auto* flickable = views.item(views.setup(), "pageScroller")->property("contentItem").value<QQuickItem*>();
    flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
    save(views.setup(), "setup-permissions-end");
  }
  {
    // No Bluetooth: the page says why, after a look.
    test::UiViews views;
    localise();
    BluezAvailability availability{QDBusConnection(QStringLiteral("no-system-bus"))};
    views.bluetooth = &availability;
    views.hub.setTrusted(true);
    views.hub.defaults.setValue("setupStep", 1);
    availability.check();
    save(views.setup(), "setup-no-bluetooth");
  }
  {
    test::UiViews views;
    localise();
    views.hub.hub().setBluetoothReady(true);
    views.hub.setTrusted(true);
    views.hub.defaults.setValue("setupStep", 2);
    views.setup();
    views.flow.showPairingCode();
    save(views.setup(), "setup-pairing");
    views.hub.connectWatch();
    views.flow.advance();
    views.hub.sendArm();
    views.hub.sendMoves(12);
    save(views.setup(), "setup-try");
    views.flow.advance();
    save(views.setup(), "setup-ready");
    QMetaObject::invokeMethod(&views.setup(), "showSettings");
    save(views.setup(), "settings");
    views.settings.restoreDefaults();
    QQuickItem* licencesButton = views.item(views.setup(), "open-source-licenses");
    QMetaObject::invokeMethod(licencesButton, "clicked");
    test::runEventLoopUntil([&] { return views.popupOpen(views.setup(), "licencesSheet"); }, 2s);
    save(views.setup(), "licences");
  }
  {
    test::UiViews views;
    localise();
    views.hub.hub().setBluetoothReady(true);
    views.hub.setTrusted(true);
    views.hub.defaults.setValue("setupStep", 2);
    QQuickItem* resetLink = views.item(views.setup(), "resetPairingLink");
    QMetaObject::invokeMethod(resetLink, "clicked");
    test::runEventLoopUntil([&] { return views.popupOpened(views.setup(), "resetAlert"); }, 2s);
    save(views.setup(), "setup-reset");
  }
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [--dark] [--suffix TEXT] [--only NAME,...]\n", argv[0]);
    return 2;
  }
  tavrin::outputDir = arguments[1];
  if (arguments.contains("--dark")) {
    // A dark desktop palette, as a dark desktop theme hands to Qt.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#202124"));
    dark.setColor(QPalette::WindowText, QColor("#e8eaed"));
    QGuiApplication::setPalette(dark);
  }
  // The desktop's font at another size, in points.
  if (const auto fontAt = arguments.indexOf("--font-size"); fontAt > 0 && fontAt + 1 < arguments.size()) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(arguments[fontAt + 1].toDouble());
    QGuiApplication::setFont(font);
  }
  const auto at = arguments.indexOf("--suffix");
  if (at > 0 && at + 1 < arguments.size()) tavrin::suffix = arguments[at + 1];
  const auto onlyAt = arguments.indexOf("--only");
  if (onlyAt > 0 && onlyAt + 1 < arguments.size()) tavrin::only = arguments[onlyAt + 1].split(',');
  if (arguments.contains("--german")) tavrin::german = true;
  tavrin::panelShots();
  tavrin::setupShots();
  return 0;
}
