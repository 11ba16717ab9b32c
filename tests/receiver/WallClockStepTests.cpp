// The dead-man gate with the wall clock stepped back an hour while armed,
// through libfaketime: this program runs itself again under it, with
// CLOCK_MONOTONIC left alone as the kernel leaves it when the date is set.
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/HubFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const char* const libfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// libfaketime reads the offset from this file on every clock read.
void setWallClockOffset(const char* file, const char* offset) {
  // The temporary stream closes at the end of this statement, so the offset is on disk before the
  // caller's next clock read.
  std::ofstream(file, std::ios::trunc) << offset << '\n';
}

// Run only by the test below, under libfaketime.
TEST(WallClockStepTests, DISABLED_steppedBackWhileArmed) {
  const char* offsetFile = std::getenv("FAKETIME_TIMESTAMP_FILE");
  ASSERT_NE(offsetFile, nullptr);
  setWallClockOffset(offsetFile, "+0");
  // The hub runs on the program's own control clock instead of the fixture's settable time; a
  // hand-driven clock would not show what a wall clock step does.
  test::HubFixture fixture({.clock = controlNow});
  ASSERT_TRUE(fixture.openSession());
  fixture.now = controlNow();
  ASSERT_TRUE(fixture.send({fixture.packet(MouseCommand::arm)}));
  ASSERT_TRUE(fixture.hub().armed());
  const auto armedAt = fixture.now;

  const auto wallBefore = std::chrono::system_clock::now();
  setWallClockOffset(offsetFile, "-1h");
  // Guards against passing without any step, for instance if the preload had no effect. The 50
  // minutes leave ten for time that passes between the two reads.
  ASSERT_LT(std::chrono::system_clock::now(), wallBefore - 50min) << "the wall clock did not step back";

  ASSERT_TRUE(test::runEventLoopUntil([&] { return !fixture.hub().armed(); }, 10s)) << "still armed after 10 s";
  const auto lapsed = std::chrono::steady_clock::now() - armedAt;
  std::cout << "lapsed after " << std::chrono::duration_cast<std::chrono::milliseconds>(lapsed).count() << " ms\n";
  EXPECT_GE(lapsed, 3s);
  // Three seconds of silence, plus up to one until the next tick, plus half a second of slack
  // gives 4.5 s.
  EXPECT_LT(lapsed, 4500ms) << "the expiry tick runs once a second";
}

TEST(WallClockStepTests, steppedBackWhileArmed_silentControlStillLapsesAfterThreeSeconds) {
  ASSERT_EQ(::access(libfaketime, R_OK), 0) << libfaketime << " is missing (Debian's libfaketime)";
  test::TemporaryDirectory directory;
  const std::string offsetFile = (directory.path() / "wall-clock-offset").string();
  // A preload takes effect only at program start, hence the second run of this same executable.
  // The filter picks the disabled test alone, which keeps this test from starting itself again.
  // Without FAKETIME_NO_CACHE the library could go on using the old offset for a while after the
  // file changes.
  test::ChildProcess inner({{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                             "--gtest_filter=WallClockStepTests.DISABLED_steppedBackWhileArmed"},
                            {std::string("LD_PRELOAD=") + libfaketime, "FAKETIME_TIMESTAMP_FILE=" + offsetFile,
                             "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "QT_QPA_PLATFORM=offscreen",
                             "HOME=" + directory.path().string(), "PATH=/usr/bin:/bin"},
                            {},
                            true,
                            {}});
  bool passed = false;
  std::string output;
  // Each line may take 20 s, longer than the inner test's own 10 s limit, so a hub that stays
  // armed is reported by the inner test first.
  while (auto line = inner.readLine(20s)) {
    output += *line + "\n";
    // The exit status alone is not enough: a filter that matches no test also exits with 0, for
    // example after the inner test is renamed.
    passed = passed || *line == "[  PASSED  ] 1 test.";
    if (line->starts_with("lapsed after")) std::cout << *line << "\n";
  }
  const auto status = inner.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(passed && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
}

}  // namespace
}  // namespace tavrin
