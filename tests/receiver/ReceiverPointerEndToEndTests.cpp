/*
 * Sends sealed watch packets through the hub to a poster working on a virtual X display, then
 * reads the outcome back through a separate probe. The fixture's constructor already opens a
 * session and arms the hub, so each test starts in control. Tests place the pointer with the probe
 * first, because relative moves count from where it stands.
 */
#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11PointerPlatform.h"
#include "platform/x11/X11Probe.h"
#include "receiver/MouseReceiver.h"
#include "support/HubFixture.h"
#include "support/XvfbServer.h"
#include "watchcore/WatchControlState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Kind = test::X11Probe::PointerEvent::Kind;

// The watch's state machine makes the packets, the hub checks them and the
// real poster moves the real pointer of an Xvfb with two monitors.
class ReceiverPointerEndToEndTests : public ::testing::Test {
 protected:
  // Sensitivity 1 makes a watch move of 20, 10 shift the pointer by exactly 20, 10. The checks are
  // EXPECT because ASSERT returns from its function, which a constructor does not allow.
  ReceiverPointerEndToEndTests() {
    hub().setPointerSensitivity(1);
    watch.setActive(true);
    watch.startSession(test::storedCredential(), *hub().sessionNonce(test::pairedWatch));
    EXPECT_TRUE(deliver(watch.requestControl()));
    EXPECT_TRUE(hub().armed()) << "trust from the real display: " << fixture.permission.denialReason().toStdString();
  }

  MouseReceiver& hub() { return fixture.hub(); }

  bool deliver(const WatchControlState::Effects& effects) {
    std::vector<Bytes> batch;
    for (const auto& effect : effects) {
      if (const auto* send = std::get_if<effect::Send>(&effect)) {
        batch.push_back(*watch.authenticator->seal(send->packet));
      }
    }
    const bool accepted = hub().handleCommands(batch, test::pairedWatch, std::chrono::steady_clock::now());
    posterQueue->inspect([](const PointerPoster&) {});
    return accepted;
  }

  // Seconds on the steady clock, the same clock that `deliver` and the hub's fixture use, so the
  // times in aims and clicks are comparable with theirs.
  static double watchTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // Sets up the monitors before the poster exists. The platform factory holds its own copy of the
  // display name and so does not depend on this object when it runs.
  std::unique_ptr<CoreGraphicsMouseEventPoster> makePoster() {
    xvfb.setMonitors({{"A", 0, 0, 1440, 900, true}, {"B", 1440, 0, 1920, 1080, false}});
    auto poster = std::make_unique<CoreGraphicsMouseEventPoster>(
        [display = xvfb.display()] { return std::make_unique<X11PointerPlatform>(display); });
    posterQueue = poster.get();
    return poster;
  }

  test::XvfbServer xvfb;
  test::X11Probe probe{xvfb.display()};
  // Must stay above `fixture`, whose initialiser calls `makePoster` and sets this pointer;
  // declared below it, the null initialiser would run later and wipe the value. `xvfb` comes first
  // for a similar reason: `makePoster` uses it.
  CoreGraphicsMouseEventPoster* posterQueue = nullptr;
  test::HubFixture fixture{{.poster = makePoster(),
                            .trust = std::make_unique<X11InputTrust>(xvfb.display()),
                            .clock = [] { return std::chrono::steady_clock::now(); }}};
  WatchControlState watch;
};

TEST_F(ReceiverPointerEndToEndTests, relativeMoves_moveTheRealPointerAndStopAtTheDisplays) {
  probe.warp({100, 100});
  ASSERT_TRUE(deliver(watch.move(20, 10)));
  EXPECT_TRUE(probe.waitForPointer({120, 110}).has_value());

  // 880 + 40 would be 920, but the left monitor's last row is 899. Row 920 does exist on the right
  // monitor, so a clamp to the overall bounds would not stop here.
  probe.warp({1000, 880});
  ASSERT_TRUE(deliver(watch.move(0, 40)));
  const auto below = probe.waitForPointer({1000, 899});
  ASSERT_TRUE(below.has_value());
  EXPECT_EQ(*below, (Point{1000, 899})) << "nothing lies below the left monitor";
}

TEST_F(ReceiverPointerEndToEndTests, aimAndClick_landAtTheProjectedPointAndClickThere) {
  probe.warp({5, 5});
  ASSERT_TRUE(deliver(watch.startPointing()));
  // Aim 0, 0 is the middle of the left, primary monitor: 1440 / 2 = 720 and 900 / 2 = 450.
  ASSERT_TRUE(deliver(watch.aim(0, 0, watchTime())));
  const auto centre = probe.waitForPointer({720, 450});
  ASSERT_TRUE(centre.has_value());
  EXPECT_EQ(*centre, (Point{720, 450}));

  probe.discardEvents();
  ASSERT_TRUE(deliver(watch.timedClick(false, watchTime())));
  const auto events = probe.events([](const auto& seen) {
    return std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.kind == Kind::release; }) >= 1;
  });
  std::vector<std::pair<Kind, std::uint32_t>> buttons;
  for (const auto& event : events) {
    if (event.kind != Kind::motion) {
      buttons.emplace_back(event.kind, event.button);
      EXPECT_NEAR(event.root.x, 720, 1);
      EXPECT_NEAR(event.root.y, 450, 1);
    }
  }
  EXPECT_EQ(buttons, (std::vector<std::pair<Kind, std::uint32_t>>{{Kind::press, 1}, {Kind::release, 1}}));
}

TEST_F(ReceiverPointerEndToEndTests, disarmedHub_movesNothing) {
  probe.warp({300, 300});
  ASSERT_TRUE(deliver(watch.stopPointing()));
  EXPECT_FALSE(hub().armed());
  ASSERT_TRUE(deliver(watch.move(30, 30)));
  // A move that must not happen gives no event to wait for, so a late one gets 50 ms to show
  // itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(probe.pointer(), (Point{300, 300}));
}

}  // namespace
}  // namespace tavrin
