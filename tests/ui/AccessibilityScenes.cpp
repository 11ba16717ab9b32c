// Shows the real windows one scene at a time for the screen reader's view
// (tests/ui/accessibility_tree_test.py reads them over AT-SPI): it reads a
// scene name on standard input, shows it, and answers "shown <scene>";
// "key <name>" presses a key in it.
#include "ui/UiViews.h"

#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The windows that the scenes return belong to this object, so a returned reference is good only
// until the next call of fresh().
std::unique_ptr<test::UiViews> views;

// Gives each scene new views with Bluetooth ready and trust granted; a scene that needs less takes
// it back before it opens a window.
test::UiViews& fresh() {
  // Destroys the old views first. Assigning alone would build the new set while the old one still
  // exists.
  views.reset();
  views = std::make_unique<test::UiViews>();
  views->hub.hub().setBluetoothReady(true);
  views->hub.setTrusted(true);
  return *views;
}

// Clicks the link, then runs the event loop until the sheet reports itself opened, waiting up to 3
// seconds, so that the scene is not announced halfway through the opening.
void openSheet(QQuickWindow& window, const char* link, const char* sheet) {
  QMetaObject::invokeMethod(views->item(window, link), "clicked");
  test::runEventLoopUntil([&] { return views->popupOpened(window, sheet); }, 3s);
}

// The setup window of a finished setup, with the settings sheet open.
QQuickWindow& settingsOpen() {
  auto& v = fresh();
  v.hub.defaults.setValue("setupCompleted", true);
  v.hub.defaults.setValue("setupStep", 3);
  QQuickWindow& window = v.setup();
  openSheet(window, "settingsLink", "settingsSheet");
  return window;
}

const std::map<std::string, std::function<QQuickWindow&()>> scenes = {
    {"welcome",
     [] {
       auto& v = fresh();
       v.hub.hub().setBluetoothReady(false);
       v.hub.setTrusted(false);
       return std::ref(v.setup());
     }},
    {"start",
     [] {
       auto& v = fresh();
       QQuickWindow& window = v.setup();
       window.requestActivate();
       if (!QTest::qWaitForWindowActive(&window)) std::cerr << "the setup window never became active" << std::endl;
       v.item(window, "primaryButton")->forceActiveFocus(Qt::TabFocusReason);
       QTest::keyClick(&window, Qt::Key_Return);
       return std::ref(window);
     }},
    {"permissions",
     [] {
       auto& v = fresh();
       v.hub.hub().setBluetoothReady(false);
       v.hub.setTrusted(false);
       v.hub.defaults.setValue("setupStep", 1);
       return std::ref(v.setup());
     }},
    {"pairing",
     [] {
       auto& v = fresh();
       v.hub.defaults.setValue("setupStep", 2);
       QQuickWindow& window = v.setup();
       v.flow.showPairingCode();
       return std::ref(window);
     }},
    {"try",
     [] {
       auto& v = fresh();
       v.hub.connectWatch();
       v.hub.sendArm();
       v.hub.sendMoves(1);
       v.hub.defaults.setValue("setupStep", 3);
       return std::ref(v.setup());
     }},
    {"ready",
     [] {
       auto& v = fresh();
       v.hub.connectWatch();
       v.hub.defaults.setValue("setupStep", 3);
       v.hub.defaults.setValue("setupCompleted", true);
       return std::ref(v.setup());
     }},
    {"settings",
     [] {
       QQuickWindow& window = settingsOpen();
       views->settings.exportDiagnostics();  // no place chosen: the cancelled message
       return std::ref(window);
     }},
    {"licences",
     [] {
       QQuickWindow& window = settingsOpen();
       openSheet(window, "open-source-licenses", "licencesSheet");
       return std::ref(window);
     }},
    {"reset",
     [] {
       auto& v = fresh();
       v.hub.defaults.setValue("setupStep", 2);
       QQuickWindow& window = v.setup();
       openSheet(window, "resetPairingLink", "resetAlert");
       return std::ref(window);
     }},
    {"panel",
     [] {
       auto& v = fresh();
       v.hub.connectWatch();
       return std::ref(v.panel(false));
     }},
};

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QSocketNotifier input(0, QSocketNotifier::Read);
  QQuickWindow* shown = nullptr;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string name;
    if (!std::getline(std::cin, name)) {
      QCoreApplication::quit();
      return;
    }
    // "key Tab", "key Return": a key pressed in the window shown last, as
    // someone walking it with the keyboard would.
    if (name.rfind("key ", 0) == 0) {
      const std::map<std::string, Qt::Key> keys = {{"Tab", Qt::Key_Tab}, {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape}};
      const auto key = keys.find(name.substr(4));
      if (key == keys.end() || shown == nullptr) {
        std::cout << "unknown " << name << std::endl;
        return;
      }
      QTest::keyClick(shown, key->second);
      std::cout << "pressed " << key->first << std::endl;
      return;
    }
    const auto scene = tavrin::scenes.find(name);
    if (scene == tavrin::scenes.end()) {
      std::cout << "unknown " << name << std::endl;
      return;
    }
    QQuickWindow& window = scene->second();
    shown = &window;
    window.requestActivate();
    QCoreApplication::processEvents();
    std::cout << "shown " << name << std::endl;
  });
  const int code = QCoreApplication::exec();
  // The windows go before the application object, not after it at exit.
  tavrin::views.reset();
  return code;
}
