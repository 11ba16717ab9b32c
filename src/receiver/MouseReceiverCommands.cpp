/*
 * Takes packet batches from the session's central through to posted input. A batch from another
 * central, or with none set, ends at the dropped count. Accepted actions are posted in order, then
 * counted.
 */
#include "receiver/MouseReceiver.h"

namespace tavrin {

// The batch check decides all or nothing; the hub keeps the session's
// central, the observable state and the posting.
bool MouseReceiver::handleCommands(const std::vector<Bytes>& packets, const QUuid& central, ControlTime date) {
  if (!centralID_ || *centralID_ != central) {
    ++metrics_.dropped;
    emit metricsChanged();
    return false;
  }
  const auto accepted = commands_.check(packets, date, clock_(), metrics_);
  // Signalled before the result is tested, so a refused batch also refreshes the metrics shown.
  emit metricsChanged();
  if (!accepted) {
    return false;
  }
  postBatch(*accepted);
  // Counts actions, not packets: at 10, a batch of three accepted actions gives 13.
  assign(eventCount_, eventCount_ + static_cast<qint64>(accepted->size()), &MouseReceiver::eventCountChanged);
  refreshArmed();
  setStatus(armed_ ? controllingStatus() : tr("Ready. Start control on your watch."));
  return true;
}

void MouseReceiver::postBatch(const std::vector<InputAction>& pending) {
  poster_->configure(pointerSensitivity_, verticalSensitivity_, reverseHorizontal_, reverseVertical_);
  for (const InputAction& action : pending) {
    poster_->post(pointerAdjustment_.apply(action, pointerSensitivity_, verticalSensitivity_, reverseHorizontal_,
                                           reverseVertical_));
  }
}

}  // namespace tavrin
