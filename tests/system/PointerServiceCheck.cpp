// Runs as root inside the system test's virtual machine, with a system bus,
// polkitd and the pointer service running, and a polkit rule of the test
// that grants the pointer to SEAT_USER alone. As SEAT_USER, who may not
// write /dev/uinput, a child runs the real uinput platform and event
// poster: they make their devices through the service. This process reads
// every evdev node as root. Then OTHER_USER tries the same and gets
// nothing. A stand-in for logind on the system bus (the guest has none)
// places the seat user's processes in a session, and ends it: the devices
// go. Then two of SEAT_USER's receivers, who may not read the keyboards,
// watch Escape through the service on a virtual keyboard that only the
// input group (the service's) may read. Prints "PASS name" or "FAIL name
// detail" per check; exit 0 when all passed.
//
//   tavrin-pointer-service-check SEAT_UID OTHER_UID
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/EmergencyStopMonitor.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/ServiceKeyMonitor.h"
#include "platform/uinput/UinputBackend.h"
#include "pointerservice/FakeLogind.h"
#include "system/CheckLines.h"
#include "system/EvdevNode.h"
#include "system/VirtualKeyboard.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>

#include <grp.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using test::check;
using test::EvdevEvent;
using test::failures;
using test::show;
using test::EvdevNode;
using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Every input device by its sysfs name (input*), which the kernel adds and
// removes with the device itself.
std::multiset<std::string> deviceNames() {
  std::multiset<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
    if (!entry.path().filename().string().starts_with("input")) continue;
    std::ifstream file(entry.path() / "name");
    std::string name;
    std::getline(file, name);
    names.insert(name);
  }
  return names;
}

std::size_t devicesNamed(const std::string& name) {
  return deviceNames().count(name);
}

// A line over a pipe, each way between this process and the child.
struct Channel {
  int in = -1;
  int out = -1;
  void say(const std::string& line) const {
    const std::string text = line + "\n";
    if (::write(out, text.data(), text.size()) != ssize_t(text.size())) std::cout << "(pipe write failed)" << std::endl;
  }
  std::string hear(std::chrono::milliseconds limit = 20000ms) const {
    std::string line;
    char c = 0;
    while (true) {
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, int(limit.count())) <= 0 || ::read(in, &c, 1) != 1) return "(nothing)";
      if (c == '\n') return line;
      line += c;
    }
  }
};

// Runs `job` as `uid` in a child with a channel to it; returns its pid.
pid_t runAs(uid_t uid, Channel& parent, const std::function<int(const Channel&)>& job) {
  std::array<int, 2> down{};
  std::array<int, 2> up{};
  if (::pipe2(down.data(), O_CLOEXEC) != 0 || ::pipe2(up.data(), O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(down[1]);
    ::close(up[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      std::cout << "FAIL drop-to-" << uid << std::endl;
      ::_exit(2);
    }
    std::cout.flush();
    ::_exit(job(Channel{down[0], up[1]}));
  }
  ::close(down[0]);
  ::close(up[1]);
  parent = Channel{up[0], down[1]};
  return child;
}

bool exited(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What this process holds: every descriptor's target, and its SEQPACKET
// sockets (the service's ends), by number.
std::vector<std::string> descriptorTargets() {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  return targets;
}

std::vector<int> seqpacketSockets() {
  std::vector<int> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::stoi(entry.path().filename().string());
    int type = 0;
    socklen_t length = sizeof(type);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET) sockets.push_back(fd);
  }
  return sockets;
}

bool sendFrame(int fd, std::vector<input_event> frame) {
  frame.push_back(inputEvent(EV_SYN, SYN_REPORT, 0));
  const auto bytes = frame.size() * sizeof(input_event);
  return ::send(fd, frame.data(), bytes, MSG_NOSIGNAL) == ssize_t(bytes);
}

// The seat's user: the receiver's platform on the poster's thread, as the
// program runs it, following a display layout.
int seatUser(const Channel& parent) {
  int argc = 1;
  char name[] = "seat";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  check("seat-user-may-not-write-uinput", !uinputWritable());
  if (parent.hear() != "start") return 1;  // once logind knows this process
  const auto trust = UinputInputTrust().waitForAnswer();
  check("seat-trust", trust.granted, trust.reason);
  auto layout = std::make_shared<UinputDisplayLayout>();
  layout->set({{0, 0, 1280, 800}});
  CoreGraphicsMouseEventPoster poster(uinputPlatformFactory(layout));
  parent.say("made");
  for (std::string line = parent.hear(); line != "quit"; line = parent.hear()) {
    if (line == "move") {
      poster.post(action::Move{12, -7});
      poster.inspect([](const PointerPoster&) {});  // the move was written (or failed) by then
    } else if (line == "keys") {
      // Straight through what the platform holds, past the platform: keys,
      // then a frame mixing motion with a key and a SYN_MT_REPORT, which
      // the kernel would pass to readers of any device: only the service
      // stops that one.
      const auto sockets = seqpacketSockets();
      bool sent = !sockets.empty();
      for (const int fd : sockets) {
        sent = sendFrame(fd, {inputEvent(EV_KEY, KEY_A, 1)}) && sendFrame(fd, {inputEvent(EV_KEY, KEY_A, 0)}) &&
               sendFrame(fd, {inputEvent(EV_REL, REL_X, 3), inputEvent(EV_KEY, KEY_B, 1),
                                  inputEvent(EV_SYN, SYN_MT_REPORT, 0)}) &&
               sent;
      }
      const auto targets = descriptorTargets();
      const bool uinputHeld = std::ranges::find(targets, std::string("/dev/uinput")) != targets.end();
      check("seat-holds-sockets-not-uinput", sockets.size() == 2 && !uinputHeld,
            std::to_string(sockets.size()) + " sockets, uinput " + (uinputHeld ? "held" : "not held"));
      check("seat-key-frames-sent", sent);
    } else if (line == "relayout") {
      layout->set({{0, 0, 1920, 1080}});
      poster.post(action::Move{1, 0});
      poster.inspect([](const PointerPoster&) {});
    } else {
      check("seat-command", false, line);
      break;
    }
    parent.say("done");
  }
  poster.shutdown();
  return failures == 0 ? 0 : 1;
}

// A receiver that asks for one device once logind knows it and holds it
// (its socket) until told to quit.
int racingUser(const Channel& parent) {
  int argc = 1;
  char name[] = "racer";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  if (parent.hear() != "start") return 1;
  PointerServiceClient client;
  parent.say("asking");
  auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  parent.say(device ? "opened" : "refused");
  parent.hear();
  return 0;
}

int otherUser(const Channel& parent) {
  int argc = 1;
  char name[] = "other";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  const auto trust = UinputInputTrust().waitForAnswer();
  check("other-trust-refused", !trust.granted && trust.reason.find("pointer service refused") != std::string::npos,
        trust.reason);
  UinputPointerPlatform platform({{0, 0, 1280, 800}});
  check("other-post-fails", !platform.postRelativeMotion({5, 0}));
  check("other-holds-nothing", seqpacketSockets().empty());
  parent.say("tried");
  parent.hear();
  return failures == 0 ? 0 : 1;
}

// A receiver's Escape on Wayland for a user outside the input group: the
// stop monitor on the service's notices. "state" answers what it has seen.
int escapeWatcher(const Channel& parent) {
  int argc = 1;
  char name[] = "escape";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  check("escape-watcher-reads-no-keyboard", !EvdevKeyMonitor::canReadAKeyboard());
  if (parent.hear() != "start") return 1;
  ServiceKeyMonitor keys;
  EmergencyStopMonitor stop(keys);
  int stops = 0;
  int notices = 0;
  stop.start([&] { ++stops; });
  check("escape-watcher-has-a-source", stop.isMonitoring() && keys.addMonitor([&](GlobalKeyMonitor::Key key) {
    notices += key == GlobalKeyMonitor::Key::escape ? 1 : 1000;  // any other key would show
  }));
  QSocketNotifier commands(parent.in, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    if (parent.hear() != "state") {
      QCoreApplication::quit();
      return;
    }
    parent.say("listening=" + std::to_string(keys.isListening() ? 1 : 0) + " notices=" + std::to_string(notices) +
               " stops=" + std::to_string(stops));
  });
  application.exec();
  return failures == 0 ? 0 : 1;
}

// logind, stood in for on the guest's system bus as root: "place PID ID"
// puts a process in an active session, "inactive ID" switches away from it.
int logind(const Channel& parent) {
  int argc = 1;
  char name[] = "logind";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  const QDBusConnection bus = QDBusConnection::systemBus();
  test::FakeLogind fake(bus);
  check("logind-stand-in-on-the-bus",
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());
  QSocketNotifier commands(parent.in, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    std::istringstream line(parent.hear());
    std::string command;
    std::string id;
    line >> command;
    if (command == "place") {
      uint pid = 0;
      line >> pid >> id;
      fake.addSession(QString::fromStdString(id), 0, true);
      fake.placeProcess(pid, QString::fromStdString(id));
    } else if (command == "inactive") {
      line >> id;
      fake.setActive(QString::fromStdString(id), false);
    } else {
      QCoreApplication::quit();
    }
    parent.say("ok");
  });
  parent.say("up");
  application.exec();
  return failures == 0 ? 0 : 1;
}

// A seat user's child, once logind has it in session `session`.
pid_t startSeatUser(uid_t uid, Channel& child, const Channel& logind, const std::string& session) {
  const pid_t pid = runAs(uid, child, seatUser);
  logind.say("place " + std::to_string(pid) + " " + session);
  check("seat-in-session-" + session, logind.hear() == "ok");
  child.say("start");
  check("seat-started-" + session, child.hear() == "made");
  return pid;
}

int absoluteMaximum(const std::string& path, int axis) {
  EvdevNode node(path);
  input_absinfo info{};
  return node.open() && ::ioctl(node.fd(), EVIOCGABS(axis), &info) == 0 ? info.maximum : -1;
}

void checkSeatUser(uid_t uid, const Channel& logind) {
  const auto before = deviceNames();
  Channel child;
  const pid_t pid = startSeatUser(uid, child, logind, "7");
  const auto relativePath = test::findEvdevNode(UinputDevice::relativeName, 5000ms);
  const auto absolutePath = test::findEvdevNode(UinputDevice::absoluteName, 5000ms);
  check("seat-devices", relativePath && absolutePath);
  if (relativePath && absolutePath) {
    EvdevNode relative(*relativePath);
    EvdevNode absolute(*absolutePath);
    check("seat-relative-pointer-only", test::capabilities(relative.fd()) == test::pointerCapabilities(EV_REL),
          test::capabilities(relative.fd()));
    check("seat-absolute-pointer-only", test::capabilities(absolute.fd()) == test::pointerCapabilities(EV_ABS),
          test::capabilities(absolute.fd()));
    check("seat-absolute-range", absoluteMaximum(*absolutePath, ABS_X) == 1279 &&
                                     absoluteMaximum(*absolutePath, ABS_Y) == 799);
    child.say("move");
    child.hear();
    auto frame = relative.frame();
    check("seat-motion-arrives", frame == std::vector<EvdevEvent>{{EV_REL, REL_X, 12}, {EV_REL, REL_Y, -7}},
          show(frame));

    // Every node there is, opened before the keys are sent.
    std::vector<std::unique_ptr<EvdevNode>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
      if (entry.path().filename().string().starts_with("event")) {
        nodes.push_back(std::make_unique<EvdevNode>(entry.path().string()));
      }
    }
    child.say("keys");
    child.hear();
    // The motion sent after the keys, on the same socket, comes alone: the
    // keys before it were dropped, not delayed.
    frame = relative.frame();
    check("seat-mixed-frame-keeps-motion-only", frame == std::vector<EvdevEvent>{{EV_REL, REL_X, 3}}, show(frame));
    std::vector<EvdevEvent> keys;
    for (const auto& node : nodes) {
      while (auto event = node->next(0ms)) {
        if (event->type == EV_KEY) keys.push_back(*event);
      }
    }
    check("seat-key-reaches-no-node", keys.empty(), show(keys) + " on " + std::to_string(nodes.size()) + " nodes");
    const auto now = deviceNames();
    check("seat-no-new-device", now.size() == before.size() + 2, std::to_string(now.size() - before.size()) + " new");

    // New displays: the devices stay, made once (a compositor opens a new
    // device late and would lose the first events); points scale into the
    // range they were made with.
    child.say("relayout");
    child.hear();
    // The move after it comes through the node opened before: the same device.
    frame = relative.frame();
    const bool kept = frame == std::vector<EvdevEvent>{{EV_REL, REL_X, 1}} &&
                      devicesNamed(UinputDevice::absoluteName) == 1 && devicesNamed(UinputDevice::relativeName) == 1 &&
                      absoluteMaximum(*absolutePath, ABS_X) == 1279 && absoluteMaximum(*absolutePath, ABS_Y) == 799;
    check("seat-relayout-keeps-the-devices", kept, show(frame));
  }
  child.say("quit");
  check("seat-exited", exited(pid));
  // Its sockets closed with it: the service removes the devices.
  check("seat-devices-go-with-the-socket", waitFor(
                                               [] {
                                                 return devicesNamed(UinputDevice::relativeName) == 0 &&
                                                        devicesNamed(UinputDevice::absoluteName) == 0;
                                               },
                                               5000ms));
}

// The session the devices were made for stops being active: they go, while
// the receiver still holds its sockets; it only finds its writes failing.
void checkSessionEnd(uid_t uid, const Channel& logind) {
  Channel child;
  const pid_t pid = startSeatUser(uid, child, logind, "8");
  const bool made = waitFor([] { return devicesNamed(UinputDevice::relativeName) == 1; }, 5000ms);
  check("session-devices", made);
  logind.say("inactive 8");
  logind.hear();
  check("session-inactive-removes-devices", made && waitFor(
                                                          [] {
                                                            return devicesNamed(UinputDevice::relativeName) == 0 &&
                                                                   devicesNamed(UinputDevice::absoluteName) == 0;
                                                          },
                                                          5000ms));
  child.say("move");
  check("session-ended-receiver-carries-on", child.hear() == "done");
  child.say("quit");
  check("session-exited", exited(pid));
}

// The seat's user switches away while an Open is in flight, at a random
// moment: whichever way each round goes, no device outlives the switch.
void checkSwitchRace(uid_t uid, const Channel& logind) {
  constexpr int rounds = 12;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 40000);
  int kept = 0;
  int opened = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string session = std::to_string(100 + round);
    Channel child;
    const pid_t pid = runAs(uid, child, racingUser);
    logind.say("place " + std::to_string(pid) + " " + session);
    logind.hear();
    child.say("start");
    child.hear();  // asking now
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));  // the race's moment, not a wait
    logind.say("inactive " + session);
    logind.hear();
    opened += child.hear() == "opened" ? 1 : 0;
    // A device made goes within milliseconds of the switch.
    const bool gone = waitFor([] { return devicesNamed(UinputDevice::relativeName) == 0; }, 1000ms);
    kept += gone ? 0 : 1;
    child.say("quit");
    exited(pid);
    if (!gone) waitFor([] { return devicesNamed(UinputDevice::relativeName) == 0; }, 3000ms);
  }
  check("switch-race-no-device-kept", kept == 0,
        std::to_string(kept) + " of " + std::to_string(rounds) + " kept a device; " + std::to_string(opened) +
            " opened before the switch");
}

// Two receivers of the seat's user in sessions of their own: Escape stops
// control through the service, a burst of other keys (presses, repeats,
// releases) tells them nothing, and the one whose session stopped being
// active is told nothing more.
void checkEscapeWatch(uid_t uid, const Channel& logind) {
  test::VirtualKeyboard keyboard("Tavrin check keyboard");
  const std::string node = keyboard.node();
  check("escape-keyboard-made", keyboard.made() && waitFor([&] { return std::filesystem::exists(node); }, 5000ms), node);
  // As udev's default rule leaves a keyboard: the input group may read it.
  const group* input = ::getgrnam("input");
  check("escape-keyboard-for-the-input-group",
        input != nullptr && ::chown(node.c_str(), 0, input->gr_gid) == 0 && ::chmod(node.c_str(), 0660) == 0);
  Channel receivers[2];
  pid_t pids[2];
  const std::string sessions[2] = {"20", "21"};
  for (int i = 0; i < 2; ++i) {
    pids[i] = runAs(uid, receivers[i], escapeWatcher);
    logind.say("place " + std::to_string(pids[i]) + " " + sessions[i]);
    logind.hear();
    receivers[i].say("start");
  }
  auto state = [&](int i) {
    receivers[i].say("state");
    return receivers[i].hear();
  };
  auto reaches = [&](int i, const std::string& wanted) {
    std::string last;
    const bool reached = waitFor([&] { return (last = state(i)) == wanted; }, 10000ms);
    return std::pair{reached, last};
  };
  const auto [listening0, seen0] = reaches(0, "listening=1 notices=0 stops=0");
  const auto [listening1, seen1] = reaches(1, "listening=1 notices=0 stops=0");
  check("escape-watch-listening", listening0 && listening1, seen0 + " / " + seen1);

  keyboard.tap(KEY_ESC);
  const auto [stopped, afterEscape] = reaches(0, "listening=1 notices=1 stops=1");
  check("escape-stops-control-through-the-service", stopped, afterEscape);

  // Other keys in rounds the kernel's buffer for a reader holds (64
  // events), each closed by an Escape held down: its notice means the
  // service read the whole round, and had it told any other key, that
  // would have come first on the same socket.
  constexpr int rounds = 20;
  bool quiet = true;
  std::string seen;
  for (int round = 0; round < rounds && quiet; ++round) {
    for (int i = 0; i < 10; ++i) keyboard.tap(KEY_A);
    keyboard.key(KEY_A, 1);
    for (int i = 0; i < 3; ++i) keyboard.key(KEY_A, 2);
    keyboard.key(KEY_A, 0);
    keyboard.key(KEY_ESC, 1);
    const std::string wanted = "listening=1 notices=" + std::to_string(round + 2) + " stops=1";
    for (int i = 0; i < 2 && quiet; ++i) {
      const auto [reached, last] = reaches(i, wanted);
      quiet = reached;
      seen = last;
    }
    for (int i = 0; i < 3; ++i) keyboard.key(KEY_ESC, 2);
    keyboard.key(KEY_ESC, 0);
  }
  check("escape-burst-of-other-keys-tells-nothing", quiet, seen);

  logind.say("inactive 21");
  logind.hear();
  const std::string before = "notices=" + std::to_string(rounds + 1) + " stops=1";
  const auto [ended, afterSwitch] = reaches(1, "listening=0 " + before);
  check("escape-watch-ends-with-the-session", ended, afterSwitch);
  keyboard.tap(KEY_ESC);
  const auto [told, stillActive] = reaches(0, "listening=1 notices=" + std::to_string(rounds + 2) + " stops=1");
  const std::string inactive = state(1);
  check("escape-inactive-session-told-nothing", told && inactive == "listening=0 " + before,
        stillActive + " / " + inactive);
  for (int i = 0; i < 2; ++i) {
    receivers[i].say("quit");
    check("escape-watcher-exited-" + sessions[i], exited(pids[i]));
  }
}

void checkOtherUser(uid_t uid) {
  Channel child;
  const pid_t pid = runAs(uid, child, otherUser);
  check("other-tried", child.hear() == "tried");
  // The refusal came before anything was made: the kernel has no device.
  check("other-gets-no-device",
        devicesNamed(UinputDevice::relativeName) == 0 && devicesNamed(UinputDevice::absoluteName) == 0);
  child.say("quit");
  check("other-exited", exited(pid));
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavrin-pointer-service-check SEAT_UID OTHER_UID\n";
    return 2;
  }
  // Forked before this process starts any thread.
  tavrin::Channel logind;
  const pid_t logindPid = tavrin::runAs(0, logind, tavrin::logind);
  tavrin::test::check("logind-up", logind.hear() == "up");
  tavrin::checkOtherUser(uid_t(std::stoul(argv[2])));
  tavrin::checkSeatUser(uid_t(std::stoul(argv[1])), logind);
  tavrin::checkSessionEnd(uid_t(std::stoul(argv[1])), logind);
  tavrin::checkEscapeWatch(uid_t(std::stoul(argv[1])), logind);
  tavrin::checkSwitchRace(uid_t(std::stoul(argv[1])), logind);
  logind.say("quit");
  logind.hear();
  tavrin::test::check("logind-exited", tavrin::exited(logindPid));
  return tavrin::test::failures == 0 ? 0 : 1;
}
