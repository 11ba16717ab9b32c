/*
 * Checks that a mouse event poster, which hands actions to a thread of its own, stays usable while
 * that thread is stuck inside a platform call. A fake platform blocks in postMouseEvent until the
 * test thaws the shared server state, so the test decides how long the thread hangs. Most tests
 * stick the thread, post or shut down, then thaw and compare the cursor and button counts with
 * what was posted. Before reading results they call inspect() with an empty function, which
 * returns once the thread has worked through the earlier posts.
 */
#include "output/CoreGraphicsMouseEventPoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// What a platform stuck in a call to a frozen display server looks like from
// the poster: a mouse event does not return until the test lets it. The
// cursor follows posted events, as on a desktop. Shared with the test, so it
// outlives a poster that had to leave its thread behind.
struct FrozenServer {
  // Guards every field below. The poster's thread writes them and the test reads them, so both
  // sides must hold it.
  std::mutex mutex;
  std::condition_variable changed;
  bool frozen = true;
  int callsWaiting = 0;
  bool platformGone = false;
  Point cursor{100, 100};
  int leftDowns = 0;
  int leftUps = 0;

  // The condition is evaluated with the mutex held, so it may read the fields but must not lock
  // again. After 10 s the result is whatever the condition says then, so a hang turns into a
  // failed check.
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, condition);
  }
  void thaw() {
    const std::lock_guard lock(mutex);
    frozen = false;
    changed.notify_all();
  }
};

class FrozenServerPlatform final : public PointerPlatform {
 public:
  explicit FrozenServerPlatform(std::shared_ptr<FrozenServer> server) : server_(std::move(server)) {}
  // Records the moment the platform is destroyed and wakes a test that waits for it, which shows
  // when the poster's thread has let go.
  ~FrozenServerPlatform() override {
    const std::lock_guard lock(server_->mutex);
    server_->platformGone = true;
    server_->changed.notify_all();
  }

  std::optional<Point> cursorLocation() override {
    const std::lock_guard lock(server_->mutex);
    return server_->cursor;
  }
  // The count goes up and is announced before the wait, so a test can tell that the thread is
  // inside. Waiting releases the mutex, which lets the test read the state and thaw it. The cursor
  // and button counts change only after the thaw; once thawed, later calls pass straight through.
  bool postMouseEvent(MouseEventType type, Point point, MouseButton) override {
    std::unique_lock lock(server_->mutex);
    ++server_->callsWaiting;
    server_->changed.notify_all();
    server_->changed.wait(lock, [&] { return !server_->frozen; });
    --server_->callsWaiting;
    server_->cursor = point;
    if (type == MouseEventType::leftMouseDown) ++server_->leftDowns;
    if (type == MouseEventType::leftMouseUp) ++server_->leftUps;
    return true;
  }
  bool postScroll(std::int32_t) override { return true; }
  // Large enough that bounding never alters a result: the longest run of moves ends at x = 30101.
  Rect mainDisplayBounds() override { return Rect{0, 0, 100000, 100000}; }
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t) override {
    return std::vector<Rect>{Rect{0, 0, 100000, 100000}};
  }

 private:
  std::shared_ptr<FrozenServer> server_;
};

struct StuckPoster {
  std::shared_ptr<FrozenServer> server = std::make_shared<FrozenServer>();
  // The lambda keeps its own reference to the server and passes one to the platform, so the state
  // remains valid for a thread that outlives this struct.
  std::unique_ptr<CoreGraphicsMouseEventPoster> poster = std::make_unique<CoreGraphicsMouseEventPoster>(
      [server = server] { return std::make_unique<FrozenServerPlatform>(server); });

  // The poster's thread is inside the platform once this returns true.
  bool stick() {
    // This move is carried out after the thaw, which is where the extra 1 in the expected cursor
    // positions comes from.
    poster->post(action::Move{1, 1});
    return server->waitFor([&] { return server->callsWaiting == 1; });
  }
};

// Runs `work` on another thread; false when it did not finish within 10 s.
bool finishes(std::function<void()> work) {
  auto done = std::async(std::launch::async, std::move(work));
  // A future from std::async waits for its work when destroyed, so after a timeout the function
  // still cannot return until the work ends. The failure is recorded before that, which leaves a
  // reason in the log.
  const bool finished = done.wait_for(10s) == std::future_status::ready;
  if (!finished) ADD_FAILURE() << "still waiting after 10 s; the test cannot end cleanly now";
  return finished;
}

TEST(CoreGraphicsMouseEventPosterTests, stuckThread_postsReturnAndNoMoveIsLost) {
  StuckPoster stuck;
  ASSERT_TRUE(stuck.stick());
  constexpr int moves = 10000;
  constexpr int clicks = 50;
  ASSERT_TRUE(finishes([&] {
    for (int i = 0; i < moves; ++i) {
      stuck.poster->post(action::Move{3, 2});
      // 10000 / 50 = 200, so a click follows the moves 0, 200, 400 and so on up to 9800, fifty in
      // all. The clicks split the moves into runs, and the total distance must still come out
      // exact.
      if (i % (moves / clicks) == 0) stuck.poster->post(action::LeftClick{});
    }
  }));
  {
    const std::lock_guard lock(stuck.server->mutex);
    EXPECT_EQ(stuck.server->callsWaiting, 1) << "every post returned while the thread was still stuck";
  }
  stuck.server->thaw();
  // Must come before the lock below: the thread needs that mutex to post its remaining events, so
  // holding it here would block both sides.
  stuck.poster->inspect([](const PointerPoster&) {});
  const std::lock_guard lock(stuck.server->mutex);
  EXPECT_EQ(stuck.server->cursor, (Point{100 + 1 + 3 * moves, 100 + 1 + 2 * moves}));
  EXPECT_EQ(stuck.server->leftDowns, clicks);
  EXPECT_EQ(stuck.poster->droppedActions(), 0u);
}

TEST(CoreGraphicsMouseEventPosterTests, stuckThread_aResetMakesPendingMovesMoot) {
  StuckPoster stuck;
  ASSERT_TRUE(stuck.stick());
  for (int i = 0; i < 2000; ++i) stuck.poster->post(action::Move{5, 0});
  stuck.poster->reset();
  for (int i = 0; i < 7; ++i) stuck.poster->post(action::Move{0, 1});
  stuck.server->thaw();
  stuck.poster->inspect([](const PointerPoster&) {});
  const std::lock_guard lock(stuck.server->mutex);
  // The stuck move still lands at 101, 101 and the seven moves after the reset add 7 to y. Had the
  // 2000 earlier moves survived, x would be 10101.
  EXPECT_EQ(stuck.server->cursor, (Point{101, 101 + 7}));
}

// Presses cannot merge: those beyond the backlog's room are dropped, and the
// diagnostics report says how many.
TEST(CoreGraphicsMouseEventPosterTests, stuckThread_droppedPressesAreCountedInTheDiagnostics) {
  StuckPoster stuck;
  ASSERT_TRUE(stuck.stick());
  constexpr int clicks = 6000;
  for (int i = 0; i < clicks; ++i) stuck.poster->post(action::LeftClick{});
  stuck.server->thaw();
  stuck.poster->inspect([](const PointerPoster&) {});
  const auto dropped = stuck.poster->droppedActions();
  EXPECT_GT(dropped, 0u);
  {
    const std::lock_guard lock(stuck.server->mutex);
    EXPECT_EQ(std::uint64_t(stuck.server->leftDowns) + dropped, std::uint64_t(clicks)) << "each click posted or counted";
  }
  const auto lines = stuck.poster->diagnostics().reportLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "poster_dropped_actions=" + std::to_string(dropped)), lines.end());
}

// A frozen display must not hold up quitting: shutdown gives up after its
// bound, and what follows (the diagnostics line, destruction) does not wait
// for a thread that already missed it. The thread left behind tidies up
// once it is back.
TEST(CoreGraphicsMouseEventPosterTests, stuckThread_shutdownAndDestructionReturnWithinTheBound) {
  StuckPoster stuck;
  ASSERT_TRUE(stuck.stick());
  CoreGraphicsMouseEventPoster::Diagnostics diagnostics;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(finishes([&] {
    stuck.poster->shutdown();
    diagnostics = stuck.poster->diagnostics();
    stuck.poster.reset();
  }));
  const auto waited = std::chrono::steady_clock::now() - started;
  std::cout << "shutdown, diagnostics and destruction with the thread stuck: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
  // Only shutdown() may use up the bound. If diagnostics() or the destructor waited for another
  // full bound, the total would reach twice that value.
  EXPECT_GE(waited, CoreGraphicsMouseEventPoster::shutdownBound) << "shutdown gave the thread its chance";
  EXPECT_LT(waited, 2 * CoreGraphicsMouseEventPoster::shutdownBound) << "and nothing after it waited again";
  EXPECT_FALSE(diagnostics.answered);
  EXPECT_EQ(diagnostics.reportLines().front(), "cursor_position=unknown, the poster's thread does not answer");
  {
    const std::lock_guard lock(stuck.server->mutex);
    // The poster is gone but its thread is still inside the blocked call, so the platform must
    // still exist.
    EXPECT_FALSE(stuck.server->platformGone);
  }

  stuck.server->thaw();
  EXPECT_TRUE(stuck.server->waitFor([&] { return stuck.server->platformGone; }))
      << "the thread closes the platform once its call returns";
}

TEST(CoreGraphicsMouseEventPosterTests, shutdown_waitsForAThreadThatAnswers) {
  StuckPoster stuck;
  stuck.server->thaw();
  // The aim comes first because a drag does not start without a recent one.
  stuck.poster->post(action::Aim{100, 0, 1});
  stuck.poster->post(action::DragStart{1});
  // Also makes sure that the drag has begun before shutdown() is called. A failed ASSERT_TRUE
  // leaves only this lambda, not the test.
  stuck.poster->inspect([](const PointerPoster& poster) { ASSERT_TRUE(poster.dragging()); });
  stuck.poster->shutdown();
  {
    const std::lock_guard lock(stuck.server->mutex);
    EXPECT_EQ(stuck.server->leftUps, 1) << "the held button is up when shutdown returns";
  }
  EXPECT_TRUE(stuck.poster->diagnostics().answered);
  stuck.poster.reset();
  const std::lock_guard lock(stuck.server->mutex);
  EXPECT_TRUE(stuck.server->platformGone) << "destruction closes the platform before it returns";
}

}  // namespace
}  // namespace tavrin
