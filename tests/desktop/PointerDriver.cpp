// desktop-pointer-driver: the receiver's own pointer output (its portal
// session, platform and poster thread) driven by a script on standard input,
// with the watch's clock kept as real time. The desktop tests play the
// watch's part through it and read the result back from the compositor.
//
//   desktop-pointer-driver            through the desktop portal
//   desktop-pointer-driver --uinput   through /dev/uinput, over the monitors
//                                     Qt reports, as the receiver does
//   desktop-pointer-driver --uinput --headless
//                                     the same without Qt screens, as the
//                                     headless receiver runs
//
// "start" asks for the pointer (the portal's session; for uinput, the
// receiver's own check that /dev/uinput is writable, then the devices are
// made, after a line "screens X,Y,WxH ..." of the monitors they span; for
// uinput "screens" prints that line again). Then commands, one per line;
// each is answered with "ok ..." once the poster has handled it:
//   aim LEFT UP MS        aim samples every 10 ms for MS ms (hundredths of a degree)
//   mark NAME             remembers the watch's time now
//   click left|right NAME a click at the watch's moment NAME
//   dragstart NAME / dragend NAME
//   move DX DY            a relative move
//   scroll PIXELS         a crown turn (-20 is one step down)
//   project LEFT UP X Y W H  where the projection puts that aim on that display
//   idle                  waits until an aim sequence is over (the poster lets go)
//   displays              the displays the platform reports, main first
//   route                 which way the platform reaches the desktop (its report line)
// The session's state changes print as "state NAME".
#include "app/ScreenLayoutFollower.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/portal/PortalBackend.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/uinput/UinputBackend.h"
#include "pointer/AimProjection.h"
#include "pointer/SettingBounds.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class Driver {
 public:
  explicit Driver(CoreGraphicsMouseEventPoster::PlatformFactory platform) : platform_(std::move(platform)) {}

  void run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "aim") {
      int left = 0;
      int up = 0;
      int ms = 0;
      in >> left >> up >> ms;
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      do {
        poster().post(action::Aim{std::int16_t(left), std::int16_t(up), watchTime()});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the watch's sample pace
      } while (Clock::now() < end);
    } else if (command == "mark") {
      std::string name;
      in >> name;
      marks_[name] = watchTime();
    } else if (command == "click") {
      std::string button;
      std::string name;
      in >> button >> name;
      poster().post(action::TimedClick{button == "right", marks_.at(name)});
    } else if (command == "dragstart" || command == "dragend") {
      std::string name;
      in >> name;
      if (command == "dragstart") {
        poster().post(action::DragStart{marks_.at(name)});
      } else {
        poster().post(action::DragEnd{marks_.at(name)});
      }
    } else if (command == "move") {
      int dx = 0;
      int dy = 0;
      in >> dx >> dy;
      poster().post(action::Move{std::int16_t(dx), std::int16_t(dy)});
    } else if (command == "scroll") {
      int pixels = 0;
      in >> pixels;
      poster().post(action::Scroll{std::int16_t(pixels)});
    } else if (command == "project") {
      double left = 0;
      double up = 0;
      Rect screen;
      in >> left >> up >> screen.x >> screen.y >> screen.width >> screen.height;
      const Point point = AimProjection::point(left / 100.0, up / 100.0, screen, defaultPointerSensitivity,
                                               defaultVerticalSensitivity, false, false);
      say("ok " + std::to_string(point.x) + " " + std::to_string(point.y));
      return;
    } else if (command == "idle") {
      bool busy = true;
      while (busy) {
        poster().inspect([&](const PointerPoster& state) { busy = state.wantsTicks(); });
        if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (command == "displays") {
      std::string list;
      poster().inspect([&](const PointerPoster& state) {
        for (const auto& display : state.displays()) {
          list += " " + std::to_string(int(display.x)) + "," + std::to_string(int(display.y)) + "," +
                  std::to_string(int(display.width)) + "x" + std::to_string(int(display.height));
        }
        list += " main " + std::to_string(int(state.screen().x)) + "," + std::to_string(int(state.screen().y));
      });
      say("ok" + list);
      return;
    } else if (command == "route") {
      say("ok " + poster().diagnostics().route);
      return;
    } else {
      say("unknown " + command);
      return;
    }
    // Answered once the poster's thread has handled everything before.
    poster().inspect([](const PointerPoster&) {});
    say("ok " + command);
  }

 private:
  CoreGraphicsMouseEventPoster& poster() {
    if (!poster_) poster_ = std::make_unique<CoreGraphicsMouseEventPoster>(platform_);
    return *poster_;
  }

  std::uint32_t watchTime() const {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
  }

  CoreGraphicsMouseEventPoster::PlatformFactory platform_;
  std::unique_ptr<CoreGraphicsMouseEventPoster> poster_;
  std::map<std::string, std::uint32_t> marks_;
  Clock::time_point start_ = Clock::now();
};

// Reads commands until standard input ends; those in `own` (start, and
// screens for uinput) are the mode's.
int serve(Driver& driver, const std::map<std::string, std::function<void()>>& own) {
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      QCoreApplication::quit();
    } else if (own.contains(line)) {
      own.at(line)();
    } else {
      driver.run(line);
    }
  });
  return QCoreApplication::exec();
}

int uinputMain(int argc, char** argv, bool headless) {
  const std::unique_ptr<QCoreApplication> application(headless ? new QCoreApplication(argc, argv)
                                                               : new QGuiApplication(argc, argv));
  ScreenLayoutFollower screens;
  Driver driver(uinputPlatformFactory(screens.layout()));
  // The monitors the devices span, as the receiver takes them (from Qt,
  // or from the compositor without Qt screens).
  const auto sayScreens = [&] {
    std::string list;
    for (const Rect& screen : screens.layout()->current()) {
      list += " " + std::to_string(int(screen.x)) + "," + std::to_string(int(screen.y)) + "," +
              std::to_string(int(screen.width)) + "x" + std::to_string(int(screen.height));
    }
    say("screens" + list);
  };
  const auto start = [&] {
    sayScreens();
    const auto trust = UinputInputTrust().waitForAnswer();
    if (trust.granted) {
      driver.run("displays");  // makes the devices
    }
    say(trust.granted ? "state granted" : "state denied (" + trust.reason + ")");
  };
  return serve(driver, {{"start", start}, {"screens", sayScreens}});
}

int portalMain(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  PortalRemoteDesktopSession session(QDBusConnection::sessionBus());
  // The monitors, as the headless receiver takes them (from the compositor).
  ScreenLayoutFollower screens;
  Driver driver(portalPlatformFactory(session, [layout = screens.layout()] { return layout->current(); }));
  const auto names = QMetaEnum::fromType<PortalRemoteDesktopSession::State>();
  QObject::connect(&session, &PortalRemoteDesktopSession::stateChanged, [&](PortalRemoteDesktopSession::State state) {
    std::string line = std::string("state ") + names.valueToKey(int(state));
    if (!session.failure().isEmpty()) line += " (" + session.failure().toStdString() + ")";
    say(line);
  });
  return serve(driver, {{"start", [&] { session.start(); }}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--uinput") {
    return uinputMain(argc, argv, argc > 2 && std::string(argv[2]) == "--headless");
  }
  return portalMain(argc, argv);
}
