#include "output/CoreGraphicsMouseEventPoster.h"

#include "output/PosterBacklog.h"
#include "output/SerialQueue.h"

#include <chrono>

namespace tavrin {

namespace {

constexpr auto tickPeriod = std::chrono::nanoseconds(8'333'333);  // 1/120 s

}  // namespace

double systemUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything the poster's thread touches, in one place on the heap, so a
// thread that does not come back can be left with it.
struct CoreGraphicsMouseEventPoster::State {
  State() : queue([this] { tick(); }, tickPeriod) { taken.reserve(PosterBacklog::capacity + 1); }

  void tick() {
    if (poster) {
      poster->tick();
      updateTimer();
    }
  }

  void updateTimer() { queue.setTicking(poster->wantsTicks()); }

  void drain() {
    const auto configuration = backlog.takeAll(taken);
    if (!poster) {
      return;  // torn down after a shutdown that did not wait
    }
    if (configuration) {
      poster->configure(configuration->sensitivity, configuration->vertical, configuration->invertX,
                        configuration->invertY);
    }
    for (const auto& action : taken) {
      poster->handle(action);
    }
    updateTimer();
  }

  void queueDrain(bool needed) {
    if (needed) {
      queue.async([this] { drain(); });
    }
  }

  void tearDown() {
    queue.setTicking(false);
    poster.reset();
    platform.reset();
  }

  PosterBacklog backlog;
  std::vector<InputAction> taken;  // poster thread only
  PointerPlatform::CursorReads cursorReads;  // read once a bounded wait for it succeeded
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

void CoreGraphicsMouseEventPoster::post(const InputAction& action) {
  state_->queueDrain(state_->backlog.add(action));
}

void CoreGraphicsMouseEventPoster::configure(double sensitivity, double vertical, bool invertX, bool invertY) {
  state_->queueDrain(state_->backlog.configure({sensitivity, vertical, invertX, invertY}));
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

std::uint64_t CoreGraphicsMouseEventPoster::droppedActions() const { return state_->backlog.dropped(); }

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
  return {cursor, skipped, dropped};
}

CoreGraphicsMouseEventPoster::Diagnostics CoreGraphicsMouseEventPoster::diagnostics() {
  Diagnostics result;
  State* state = state_.get();
  result.answered = state->queue.syncFor(
      [state] {
        if (state->platform) {
          state->cursorReads = state->platform->cursorReads();
        }
      },
      shutdownBound);
  if (result.answered) {
    result.cursorReads = state->cursorReads;
  }
  result.skippedTicks = state->queue.skippedTicks();
  result.droppedActions = droppedActions();
  return result;
}

}  // namespace tavrin
