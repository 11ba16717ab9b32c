// The key monitor against the kernel's own keyboards, made through
// /dev/uinput: where that is not writable (most build machines) every test
// skips, and the uinput system test runs this program in its virtual
// machine. Each test links the keyboards it uses into a directory of its
// own, so that the machine's real keyboards stay out.
#include "output/EmergencyStopMonitor.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/UinputDevice.h"
#include "support/EventLoop.h"
#include "system/EvdevNode.h"
#include "system/VirtualKeyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Key = GlobalKeyMonitor::Key;
using test::VirtualKeyboard;

// Another program holding a keyboard: a child process that grabs the node
// and keeps it until told to let go (or the test ends).
class Grabber {
 public:
  explicit Grabber(const std::string& node) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
      const char grabbed = fd >= 0 && ::ioctl(fd, EVIOCGRAB, 1) == 0 ? '1' : '0';
      [[maybe_unused]] const auto sent = ::write(ready[1], &grabbed, 1);
      char c;
      [[maybe_unused]] const auto read = ::read(release[0], &c, 1);  // 0 once the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char grabbed = '0';
    grabbed_ = ::read(ready[0], &grabbed, 1) == 1 && grabbed == '1';
    ::close(ready[0]);
    release_ = release[1];
  }
  ~Grabber() { letGo(); }

  bool grabbed() const { return grabbed_; }
  // Returns once the child has ended and so let go.
  void letGo() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool grabbed_ = false;
};

class EvdevKeyMonitorTests : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/uinput", W_OK) != 0) {
      GTEST_SKIP() << "needs a writable /dev/uinput for real keyboards (the uinput system test runs these)";
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "evdev-keys.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    monitor.reset();
    keyboards.clear();
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }

  // A keyboard plugged in, its node linked into the monitor's directory as `name`.
  VirtualKeyboard& plugKeyboard(const std::string& name) {
    auto& keyboard = keyboards[name] = std::make_unique<VirtualKeyboard>("Test keyboard " + name);
    EXPECT_TRUE(keyboard->made());
    if (::access(keyboard->node().c_str(), R_OK) != 0) {
      ADD_FAILURE() << "cannot read " << keyboard->node();
    }
    std::filesystem::create_symlink(keyboard->node(), directory / name);
    return *keyboard;
  }

  void unplugKeyboard(const std::string& name) {
    keyboards.erase(name);
    std::filesystem::remove(directory / name);
  }

  void key(const std::string& name, unsigned short code, int value) { ASSERT_TRUE(keyboards.at(name)->key(code, value)); }

  EvdevKeyMonitor& make() {
    monitor = std::make_unique<EvdevKeyMonitor>(QString::fromStdString(directory.string()), 20ms);
    QObject::connect(monitor.get(), &EvdevKeyMonitor::listeningChanged, [this](bool on) {
      listening.push_back(on);
      told.push_back(on ? "listening" : "not listening");
    });
    QObject::connect(monitor.get(), &EvdevKeyMonitor::heldKeyboardsChanged,
                     [this](const QStringList& held) { told.push_back("held " + held.join(",").toStdString()); });
    return *monitor;
  }

  std::optional<GlobalKeyMonitor::Token> subscribe() {
    return monitor->addMonitor([this](Key k) { seen.push_back(k); });
  }

  bool waitForKeys(std::size_t count) {
    return test::runEventLoopUntil([&] { return seen.size() >= count; }, 3s);
  }

  std::size_t escapes() const { return std::size_t(std::ranges::count(seen, Key::escape)); }

  std::filesystem::path directory;
  std::map<std::string, std::unique_ptr<VirtualKeyboard>> keyboards;
  std::unique_ptr<EvdevKeyMonitor> monitor;
  std::vector<Key> seen;
  std::vector<bool> listening;
  std::vector<std::string> told;
};

TEST_F(EvdevKeyMonitorTests, presses_areReported_releasesAndRepeatsAreNot) {
  plugKeyboard("event3");
  make();
  ASSERT_TRUE(subscribe());
  EXPECT_TRUE(monitor->isListening());
  key("event3", KEY_A, 1);
  key("event3", KEY_A, 2);  // autorepeat
  key("event3", KEY_A, 0);
  key("event3", KEY_ESC, 1);
  // Anything reported for the repeat or the release would come between.
  ASSERT_TRUE(waitForKeys(2));
  EXPECT_EQ(seen, (std::vector<Key>{Key::other, Key::escape}));
}

TEST_F(EvdevKeyMonitorTests, noReadableKeyboard_hasNoKeySource) {
  // Neither a missing directory, nor one with only a regular file and a
  // keyboard of ours (by its name).
  monitor = std::make_unique<EvdevKeyMonitor>(QString::fromStdString((directory / "absent").string()));
  EXPECT_FALSE(subscribe());
  make();
  { std::ofstream{directory / "event0"}; }
  VirtualKeyboard ours(std::string(UinputDevice::namePrefix) + " keys");
  ASSERT_TRUE(ours.made());
  std::filesystem::create_symlink(ours.node(), directory / "event1");
  EXPECT_FALSE(subscribe());
  EXPECT_FALSE(monitor->isListening());
  EXPECT_EQ(monitor->keyboardCount(), 0u);
}

TEST_F(EvdevKeyMonitorTests, keyboardPluggedInLater_isRead) {
  plugKeyboard("event1");
  make();
  ASSERT_TRUE(subscribe());
  ASSERT_EQ(listening, std::vector<bool>{true});
  plugKeyboard("event7");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return monitor->keyboardCount() == 2; }, 3s));
  key("event7", KEY_ESC, 1);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(seen, std::vector<Key>{Key::escape});
  EXPECT_EQ(listening, std::vector<bool>{true});
}

TEST_F(EvdevKeyMonitorTests, lastKeyboardGone_stopsListening_andANewOneResumes) {
  plugKeyboard("event2");
  make();
  ASSERT_TRUE(subscribe());
  unplugKeyboard("event2");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !monitor->isListening(); }, 3s));
  EXPECT_EQ(monitor->keyboardCount(), 0u);
  plugKeyboard("event4");
  ASSERT_TRUE(test::runEventLoopUntil([&] { return monitor->isListening(); }, 3s));
  key("event4", KEY_ESC, 1);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(listening, (std::vector<bool>{true, false, true}));
}

TEST_F(EvdevKeyMonitorTests, escape_reachesTheEmergencyStop_untilTheLastMonitorIsRemoved) {
  plugKeyboard("event5");
  make();
  EmergencyStopMonitor stop{*monitor};
  int stops = 0;
  stop.start([&] { ++stops; });
  const auto token = subscribe();
  ASSERT_TRUE(token);
  key("event5", KEY_ESC, 1);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(stops, 1);
  stop.stopMonitoring();
  monitor->removeMonitor(*token);
  EXPECT_FALSE(monitor->isListening());
  EXPECT_EQ(monitor->keyboardCount(), 0u);
  key("event5", KEY_ESC, 0);
  key("event5", KEY_ESC, 1);
  test::runEventLoopFor(50ms);
  EXPECT_EQ(seen.size(), 1u);
}

// More events than the kernel keeps for a reader that is late: the reader
// finds SYN_DROPPED and the events before it are gone, the Escape press
// among them. Escape still down when the monitor reads again counts as a
// press; one pressed and let go inside the lost events left nothing to
// find, and nothing is made up for it. The burst ends with A held down, so
// the resync's report of A marks that it has been read.
TEST_F(EvdevKeyMonitorTests, escapeInADroppedBurst_stopsWhileItIsStillDown) {
  struct Case {
    const char* node;
    bool releasedInBurst;
    std::size_t escapes;
  };
  for (const Case c : {Case{"event6", false, 1}, Case{"event8", true, 0}}) {
    SCOPED_TRACE(c.node);
    seen.clear();
    plugKeyboard(c.node);
    test::EvdevNode late(keyboards.at(c.node)->node());
    make();
    EmergencyStopMonitor stop{*monitor};
    int stops = 0;
    stop.start([&] { ++stops; });
    ASSERT_TRUE(subscribe());
    // The event loop does not run: nothing is read until the burst is written.
    key(c.node, KEY_ESC, 1);
    for (int i = 0; i < 100; ++i) {
      key(c.node, KEY_A, 1);
      key(c.node, KEY_A, 0);
      if (c.releasedInBurst && i == 10) key(c.node, KEY_ESC, 0);
    }
    key(c.node, KEY_A, 1);
    std::vector<test::EvdevEvent> kept;
    while (const auto event = late.next(0ms)) kept.push_back(*event);
    ASSERT_GT(std::ranges::count(kept, test::EvdevEvent{EV_SYN, SYN_DROPPED, 0}), 0) << "nothing was dropped";
    ASSERT_EQ(std::ranges::count(kept, test::EvdevEvent{EV_KEY, KEY_ESC, 1}), 0) << "the press was not dropped";

    ASSERT_TRUE(test::runEventLoopUntil([&] { return std::ranges::count(seen, Key::other) > 0; }, 3s));
    EXPECT_EQ(escapes(), c.escapes);
    EXPECT_EQ(stops, int(c.escapes));
    stop.stopMonitoring();
    monitor.reset();
    unplugKeyboard(c.node);
  }
}

TEST_F(EvdevKeyMonitorTests, keyboardHeldByAnotherProgram_isNamed_whileTheOthersStillStop) {
  plugKeyboard("event1");
  plugKeyboard("event2");
  make();
  ASSERT_TRUE(subscribe());
  Grabber grabber(keyboards.at("event2")->node());
  ASSERT_TRUE(grabber.grabbed());
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !monitor->heldKeyboards().isEmpty(); }, 3s));
  EXPECT_EQ(monitor->heldKeyboards(), QStringList{"Test keyboard event2"});
  EXPECT_TRUE(monitor->isListening());
  // The held keyboard's Escape never reaches us, not even later.
  key("event2", KEY_ESC, 1);
  key("event1", KEY_A, 1);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(seen, std::vector<Key>{Key::other});

  grabber.letGo();
  ASSERT_TRUE(test::runEventLoopUntil([&] { return monitor->heldKeyboards().isEmpty(); }, 3s));
  key("event2", KEY_ESC, 0);
  key("event2", KEY_ESC, 1);
  ASSERT_TRUE(waitForKeys(2));
  EXPECT_EQ(seen, (std::vector<Key>{Key::other, Key::escape}));
  EXPECT_EQ(listening, std::vector<bool>{true});
}

// Held from the start, and the only keyboard: nothing listens, and the held
// keyboard is told first so that the listener can name it.
TEST_F(EvdevKeyMonitorTests, everyKeyboardHeld_isNotListening_untilOneIsLetGo) {
  plugKeyboard("event3");
  Grabber grabber(keyboards.at("event3")->node());
  ASSERT_TRUE(grabber.grabbed());
  make();
  ASSERT_TRUE(subscribe()) << "a held keyboard is still a source of keys";
  EXPECT_FALSE(monitor->isListening());
  EXPECT_EQ(monitor->heldKeyboards(), QStringList{"Test keyboard event3"});
  grabber.letGo();
  ASSERT_TRUE(test::runEventLoopUntil([&] { return monitor->isListening(); }, 3s));
  EXPECT_EQ(told, (std::vector<std::string>{"held Test keyboard event3", "held ", "listening"}));
  key("event3", KEY_ESC, 1);
  ASSERT_TRUE(waitForKeys(1));
}

}  // namespace
}  // namespace tavrin
