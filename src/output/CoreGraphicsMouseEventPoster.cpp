#include "output/CoreGraphicsMouseEventPoster.h"

#include "output/SerialQueue.h"
#include "pointer/Tick.h"

#include <chrono>

namespace tavrin {

double systemUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything the poster's thread touches, in one place on the heap, so a
// thread that does not come back can be left with it.
struct CoreGraphicsMouseEventPoster::State {
  State()
      : queue([this] { tick(); }, tickPeriod,
              SerialQueue::ActionHandler{
                  .configure = [this](const SerialQueue::Configuration& c) { configure(c); },
                  .handle = [this](const InputAction& action) { handle(action); },
                  .handled = [this] { updateTimer(); },
              }) {}

  void tick() {
    if (poster) {
      poster->tick();
      updateTimer();
    }
  }

  // After a shutdown that did not wait the poster may be gone: actions
  // queued after it are dropped.
  void updateTimer() {
    if (poster) {
      queue.setTicking(poster->wantsTicks());
    }
  }

  void configure(const SerialQueue::Configuration& c) {
    if (poster) {
      poster->configure(c.sensitivity, c.vertical, c.invertX, c.invertY);
    }
  }

  void handle(const InputAction& action) {
    if (poster) {
      poster->handle(action);
    }
  }

  void tearDown() {
    queue.setTicking(false);
    poster.reset();
    platform.reset();
  }

  PointerPlatform::CursorReads cursorReads;  // read once a bounded wait for it succeeded
  std::string route;  // likewise
  std::unique_ptr<PointerPlatform> platform;
  std::unique_ptr<PointerPoster> poster;
  SerialQueue queue;  // last: its thread ends before the rest goes
};

CoreGraphicsMouseEventPoster::CoreGraphicsMouseEventPoster(PlatformFactory makePlatform,
                                                           PointerPoster::EventSink eventSink)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.queue.sync([&] {
    state.platform = makePlatform();
    state.poster = std::make_unique<PointerPoster>(*state.platform, systemUptime, std::move(eventSink));
    state.queue.setIdleHandler(idleDelay, [&state] {
      if (state.platform) {
        state.platform->pause();
      }
    });
  });
}

// The platform's connection belongs to the queue's thread: close it there.
CoreGraphicsMouseEventPoster::~CoreGraphicsMouseEventPoster() {
  State* state = state_.get();
  if (state->queue.syncFor([state] { state->tearDown(); }, shutdownBound)) {
    return;
  }
  state_.release();
  state->queue.abandon([state] { delete state; });
}

void CoreGraphicsMouseEventPoster::post(const InputAction& action) { state_->queue.post(action); }

void CoreGraphicsMouseEventPoster::configure(double sensitivity, double vertical, bool invertX, bool invertY) {
  state_->queue.configure({sensitivity, vertical, invertX, invertY});
}

void CoreGraphicsMouseEventPoster::reset() { post(action::ReleaseAll{}); }

void CoreGraphicsMouseEventPoster::shutdown() {
  reset();
  State* state = state_.get();
  // The reset is queued ahead of this marker; it may still run after a
  // timeout, once the thread is back.
  state->queue.syncFor([] {}, shutdownBound);
}

void CoreGraphicsMouseEventPoster::inspect(const std::function<void(const PointerPoster&)>& work) {
  state_->queue.sync([&] { work(*state_->poster); });
}

pid_t CoreGraphicsMouseEventPoster::threadId() const { return state_->queue.threadId(); }

std::uint64_t CoreGraphicsMouseEventPoster::droppedActions() const { return state_->queue.droppedActions(); }

std::vector<std::string> CoreGraphicsMouseEventPoster::Diagnostics::reportLines() const {
  const std::string skipped = "poster_skipped_ticks=" + std::to_string(skippedTicks);
  const std::string dropped = "poster_dropped_actions=" + std::to_string(droppedActions);
  if (!answered) {
    return {"cursor_position=unknown, the poster's thread does not answer", skipped, dropped};
  }
  const auto& reads = cursorReads;
  std::string cursor = reads.placedOnly ? "cursor_position=placed by us, the compositor does not tell"
                       : reads.tracking ? "cursor_position=tracked"
                                        : "cursor_position=asked, no motion events";
  cursor += " (" + std::to_string(reads.tracked) + " reads tracked, " + std::to_string(reads.queried) +
            " asked the server)";
  std::vector<std::string> lines{cursor, skipped, dropped};
  if (!route.empty()) {
    lines.push_back("pointer_route=" + route);
  }
  return lines;
}

CoreGraphicsMouseEventPoster::Diagnostics CoreGraphicsMouseEventPoster::diagnostics() {
  Diagnostics result;
  State* state = state_.get();
  result.answered = state->queue.syncFor(
      [state] {
        if (state->platform) {
          state->cursorReads = state->platform->cursorReads();
          state->route = state->platform->route();
        }
      },
      shutdownBound);
  if (result.answered) {
    result.cursorReads = state->cursorReads;
    result.route = state->route;
  }
  result.skippedTicks = state->queue.skippedTicks();
  result.droppedActions = droppedActions();
  return result;
}

}  // namespace tavrin
