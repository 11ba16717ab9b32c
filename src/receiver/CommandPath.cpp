/*
 * Takes packet batches from check to posted input under a single lock. The public methods take the
 * lock and pass to the Locked variants, which expect it held and must not lock again. An accepted
 * batch is adjusted, posted and then settled against the gate.
 */
#include "receiver/CommandPath.h"

#include <utility>

namespace tavrin {

CommandPath::CommandPath(std::unique_ptr<MouseEventPosting> poster, Clock clock)
    : poster_(std::move(poster)), clock_(std::move(clock)) {}

CommandPath::Outcome CommandPath::handle(std::span<const Bytes> packets, const QUuid& central, ControlTime date) {
  const std::scoped_lock lock(mutex_);
  return handleLocked(packets, central, date);
}

bool CommandPath::submit(std::span<const Bytes> packets, const QUuid& central, ControlTime date) {
  const std::scoped_lock lock(mutex_);
  // Without a publisher the batch is refused before the check, so nothing is counted or posted.
  if (!publish_) {
    return false;
  }
  const Outcome outcome = handleLocked(packets, central, date);
  publish_(outcome);
  return outcome.accepted;
}

void CommandPath::setPublish(Publish publish) {
  const std::scoped_lock lock(mutex_);
  publish_ = std::move(publish);
}

CommandPath::Armed CommandPath::settle(Remainders remainders) {
  const std::scoped_lock lock(mutex_);
  return settleLocked(remainders);
}

CommandPath::Outcome CommandPath::handleLocked(std::span<const Bytes> packets, const QUuid& central,
                                               ControlTime date) {
  Outcome outcome;
  if (!state_.central || *state_.central != central) {
    // A batch from another central, or with no session, counts as one drop however many packets it
    // holds.
    ++outcome.counted.dropped;
    return outcome;
  }
  const auto accepted = state_.commands.check(packets, date, clock_(), outcome.counted);
  if (!accepted) {
    return outcome;
  }
  const Settings& settings = state_.settings;
  poster_->configure(settings.sensitivity, settings.vertical, settings.reverseHorizontal, settings.reverseVertical);
  for (const InputAction& action : *accepted) {
    // Adjustment carries remainders from one action to the next, so the order of actions matters.
    poster_->post(state_.adjustment.apply(action, settings.sensitivity, settings.vertical, settings.reverseHorizontal,
                                          settings.reverseVertical));
  }
  settleLocked(Remainders::reset);
  outcome.accepted = true;
  outcome.actions = static_cast<std::int64_t>(accepted->size());
  return outcome;
}

CommandPath::Armed CommandPath::settleLocked(Remainders remainders) {
  const Armed armed = Armed::of(state_.commands.gate);
  if (!armed.armed) {
    // Keeping the remainders spares the adjustment alone; a disarmed poster is reset either way.
    if (remainders == Remainders::reset) {
      state_.adjustment.reset();
    }
    poster_->reset();
  }
  return armed;
}

}  // namespace tavrin
