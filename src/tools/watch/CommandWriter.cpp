/*
 * Turns the control state's effects into writes on one characteristic and keeps counts and timings
 * of them. A packet is sealed first, then written, queued or dropped, depending on the write
 * policy, the unanswered request and the number of writes outstanding. The completion of a request
 * releases the next queued packet, so the queue drains through callbacks, and settle waits until
 * that has ended.
 */
#include "tools/watch/CommandWriter.h"

#include "watchcore/MotionWritePolicy.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ratio>
#include <variant>

namespace tavrin::watchtool {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the command's numeric value, so the order must match the enumerators: 0 prints
// heartbeat, 5 prints disarm. A command above 10 needs a name here first.
constexpr const char* commandNames[] = {"heartbeat", "move",      "leftClick", "rightClick", "scroll", "disarm",
                                        "arm",       "aim",       "dragStart", "dragEnd",    "center"};

QString describe(const MousePacket& packet) {
  QString text = QStringLiteral("%1 counter=%2 x=%3 y=%4")
                     .arg(QLatin1String(commandNames[static_cast<std::size_t>(packet.command)]))
                     .arg(packet.counter)
                     .arg(packet.x)
                     .arg(packet.y);
  if (packet.timestamp) {
    text += QStringLiteral(" t=%1").arg(*packet.timestamp);
  }
  return text;
}

}  // namespace

void CommandWriter::carryOut(const WatchControlState& state, const WatchControlState::Effects& effects) {
  for (const WatchEffect& effect : effects) {
    if (const auto* sending = std::get_if<effect::Send>(&effect)) {
      send(state, *sending);
    } else if (std::holds_alternative<effect::StartMotion>(effect)) {
      motion_ = true;
      log_.line(QStringLiteral("motion: started"));
    } else if (std::holds_alternative<effect::StopMotion>(effect)) {
      motion_ = false;
      log_.line(QStringLiteral("motion: stopped"));
    } else if (std::holds_alternative<effect::Disconnect>(effect)) {
      central_.disconnect(std::chrono::seconds(10));
      log_.line(QStringLiteral("link: disconnected"));
    }
  }
}

void CommandWriter::send(const WatchControlState& state, const effect::Send& sending) {
  // Without an authenticator, or when sealing fails, the packet is skipped silently and does not
  // count as dropped.
  if (!state.authenticator) {
    return;
  }
  auto sealed = state.authenticator->seal(sending.packet);
  if (!sealed) {
    return;
  }
  // With 3 writes outstanding the buffer still counts as free; with 4 it does not.
  const bool bufferReady = central_.outstandingWrites() < bufferSlots;
  if (MotionWritePolicy::canSend(sending.reliable, pendingAcknowledgement_, true, false, bufferReady)) {
    write(*sealed, sending.packet, sending.reliable);
  } else if (sending.reliable &&
             MotionWritePolicy::shouldQueueReliable(sending.packet.command, pendingAcknowledgement_,
                                                    static_cast<std::int64_t>(queue_.size()))) {
    queue_.push_back({std::move(*sealed), sending.packet});
  } else {
    ++dropped_;
    log_.line("drop " + describe(sending.packet));
  }
}

void CommandWriter::write(const Bytes& sealed, const MousePacket& packet, bool reliable) {
  lastSealed_ = sealed;
  ++written_;
  if (reliable) {
    // Set before writeLater, so that even an immediate completion finds it set and its clearing
    // lasts.
    pendingAcknowledgement_ = true;
  }
  const auto started = Clock::now();
  log_.line(QStringLiteral("write %1 %2").arg(reliable ? "request" : "command", describe(packet)));
  // The callback holds `this`, so the writer must outlive its unanswered writes. Failed writes are
  // timed too.
  central_.writeLater(command_, sealed, reliable, [this, started, reliable](std::optional<QString> error) {
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    (reliable ? requestTrips_ : commandTrips_).push_back(micros);
    if (error) {
      ++failures_;
      // Once set it stays set, even if the link comes back.
      linkDropped_ = linkDropped_ || !central_.isConnected();
      log_.line("write failed: " + *error);
    }
    if (reliable) {
      // A failed request frees the slot as well; otherwise one error would leave the queue waiting
      // for good.
      pendingAcknowledgement_ = false;
      writeNextQueued();
    }
  });
}

void CommandWriter::writeNextQueued() {
  if (queue_.empty()) {
    return;
  }
  Queued next = std::move(queue_.front());
  queue_.pop_front();
  write(next.sealed, next.packet, true);
}

void CommandWriter::resend(const Bytes& sealed) {
  log_.line(QStringLiteral("write command replayed packet"));
  // Goes around the bookkeeping: counts, timings and lastSealed_ stay as they were, and an error
  // is ignored.
  central_.writeLater(command_, sealed, false, [](std::optional<QString>) {});
}

bool CommandWriter::settle(std::chrono::milliseconds timeout) {
  // The flag covers requests alone; commands never set it, hence the separate check of outstanding
  // writes.
  return central_.waitUntil(
      [this] { return !pendingAcknowledgement_ && queue_.empty() && central_.outstandingWrites() == 0; }, timeout);
}

}  // namespace tavrin::watchtool
