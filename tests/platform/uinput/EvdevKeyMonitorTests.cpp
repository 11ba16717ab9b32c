#include "output/EmergencyStopMonitor.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Key = GlobalKeyMonitor::Key;

// Keyboards are FIFOs in a directory of their own, fed with the records an
// evdev node gives; the kernel's device query is replaced by "a FIFO is a
// keyboard, a regular file is not".
bool fifoIsKeyboard(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

class EvdevKeyMonitorTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "evdev-keys.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    monitor.reset();
    for (auto& [name, fd] : writers) ::close(fd);
    std::filesystem::remove_all(directory);
  }

  // A keyboard node; held open for writing so that it never reads as closed.
  void plugKeyboard(const std::string& name) {
    const auto path = directory / name;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writers[name] = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writers[name], 0);
  }

  void unplugKeyboard(const std::string& name) {
    ::close(writers.at(name));
    writers.erase(name);
    std::filesystem::remove(directory / name);
  }

  void key(const std::string& name, unsigned short code, int value) {
    const input_event events[2] = {{{}, EV_KEY, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    ASSERT_EQ(::write(writers.at(name), events, sizeof(events)), ssize_t(sizeof(events)));
  }

  EvdevKeyMonitor& make() {
    monitor = std::make_unique<EvdevKeyMonitor>(QString::fromStdString(directory.string()), &fifoIsKeyboard);
    QObject::connect(monitor.get(), &EvdevKeyMonitor::listeningChanged, [this](bool on) { listening.push_back(on); });
    return *monitor;
  }

  std::optional<GlobalKeyMonitor::Token> subscribe() {
    return monitor->addMonitor([this](Key k) { seen.push_back(k); });
  }

  bool waitForKeys(std::size_t count) {
    return test::runEventLoopUntil([&] { return seen.size() >= count; }, 3s);
  }

  std::filesystem::path directory;
  std::map<std::string, int> writers;
  std::unique_ptr<EvdevKeyMonitor> monitor;
  std::vector<Key> seen;
  std::vector<bool> listening;
};

TEST_F(EvdevKeyMonitorTests, presses_areReported_releasesAndRepeatsAreNot) {
  plugKeyboard("event3");
  make();
  ASSERT_TRUE(subscribe());
  EXPECT_TRUE(monitor->isListening());
  key("event3", KEY_ESC, 2);  // autorepeat
  key("event3", KEY_ESC, 0);
  key("event3", KEY_A, 1);
  key("event3", KEY_A, 0);
  key("event3", KEY_ESC, 1);
  // Anything reported for the first three would come first.
  ASSERT_TRUE(waitForKeys(2));
  EXPECT_EQ(seen, (std::vector<Key>{Key::other, Key::escape}));
}

TEST_F(EvdevKeyMonitorTests, noReadableKeyboard_hasNoKeySource) {
  // Neither a missing directory, nor one with only a node that is not a keyboard.
  monitor = std::make_unique<EvdevKeyMonitor>(QString::fromStdString((directory / "absent").string()), &fifoIsKeyboard);
  EXPECT_FALSE(subscribe());
  make();
  std::filesystem::path mouse = directory / "event0";
  { std::ofstream{mouse}; }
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
  key("event5", KEY_ESC, 1);
  test::runEventLoopFor(50ms);
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace tavrin
