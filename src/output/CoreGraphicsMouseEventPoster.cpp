#include "output/CoreGraphicsMouseEventPoster.h"

#include <chrono>

namespace tavrin {

namespace {

constexpr auto tickPeriod = std::chrono::nanoseconds(8'333'333);  // 1/120 s

}  // namespace

double systemUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

CoreGraphicsMouseEventPoster::CoreGraphicsMouseEventPoster(PlatformFactory makePlatform,
                                                           PointerPoster::EventSink eventSink)
    : queue_([this] { tick(); }, tickPeriod) {
  queue_.sync([&] {
    platform_ = makePlatform();
    poster_ = std::make_unique<PointerPoster>(*platform_, systemUptime, std::move(eventSink));
    queue_.setIdleHandler(idleDelay, [this] {
      if (platform_) {
        platform_->pause();
      }
    });
  });
}

CoreGraphicsMouseEventPoster::~CoreGraphicsMouseEventPoster() {
  // The platform's connection belongs to the queue's thread: close it there.
  queue_.sync([this] {
    queue_.setTicking(false);
    poster_.reset();
    platform_.reset();
  });
}

void CoreGraphicsMouseEventPoster::post(const InputAction& action) {
  queue_.async([this, action] {
    poster_->handle(action);
    updateTimer();
  });
}

void CoreGraphicsMouseEventPoster::configure(double sensitivity, double vertical, bool invertX, bool invertY) {
  queue_.async([=, this] { poster_->configure(sensitivity, vertical, invertX, invertY); });
}

void CoreGraphicsMouseEventPoster::reset() {
  queue_.async([this] {
    poster_->clear();
    updateTimer();
  });
}

void CoreGraphicsMouseEventPoster::shutdown() {
  queue_.sync([this] {
    poster_->clear();
    updateTimer();
  });
}

void CoreGraphicsMouseEventPoster::inspect(const std::function<void(const PointerPoster&)>& work) {
  queue_.sync([&] { work(*poster_); });
}

std::vector<std::string> CoreGraphicsMouseEventPoster::Diagnostics::reportLines() const {
  const auto& reads = cursorReads;
  std::string cursor = reads.placedOnly ? "cursor_position=placed by us, the compositor does not tell"
                       : reads.tracking ? "cursor_position=tracked"
                                        : "cursor_position=asked, no motion events";
  cursor += " (" + std::to_string(reads.tracked) + " reads tracked, " + std::to_string(reads.queried) +
            " asked the server)";
  return {cursor, "poster_skipped_ticks=" + std::to_string(skippedTicks)};
}

CoreGraphicsMouseEventPoster::Diagnostics CoreGraphicsMouseEventPoster::diagnostics() {
  Diagnostics result;
  queue_.sync([&] { result.cursorReads = platform_->cursorReads(); });
  result.skippedTicks = queue_.skippedTicks();
  return result;
}

void CoreGraphicsMouseEventPoster::tick() {
  if (poster_) {
    poster_->tick();
    updateTimer();
  }
}

void CoreGraphicsMouseEventPoster::updateTimer() {
  queue_.setTicking(poster_->wantsTicks());
}

}  // namespace tavrin
