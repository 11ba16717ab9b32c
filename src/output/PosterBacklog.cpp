/*
 * Holds a mutex-guarded list that one side fills with input actions and work items and the other
 * empties in a single swap. An added action is tried in turn as a reset, as a merge into the last
 * entry and as a new entry within the limit, else it is counted as dropped. Adding actions or a
 * configuration reports the change from idle to waiting, so one wake-up covers everything up to
 * the next take. Methods ending in Locked take no lock themselves, so their caller must hold it.
 */
#include "output/PosterBacklog.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace tavrin {

namespace {

// Joins several lambdas into one overload set for std::visit; a lambda naming the exact type wins
// over the generic one.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

bool isReset(const InputAction& action) {
  return std::holds_alternative<action::ReleaseAll>(action) || std::holds_alternative<action::Center>(action);
}

bool isMotion(const InputAction& action) {
  return std::holds_alternative<action::Move>(action) || std::holds_alternative<action::Aim>(action);
}

// A work item is neither: it stays where it is, like a click.
bool isReset(const PosterBacklog::Entry& entry) {
  const auto* action = std::get_if<InputAction>(&entry);
  return action != nullptr && isReset(*action);
}

bool isMotion(const PosterBacklog::Entry& entry) {
  const auto* action = std::get_if<InputAction>(&entry);
  return action != nullptr && isMotion(*action);
}

// False when the sum leaves the field's range: the caller keeps both then.
bool addInto(std::int16_t& into, std::int16_t more) {
  // Added as int, so the sum itself cannot overflow: 30000 + 10000 gives 40000, above 32767, and
  // `into` stays untouched.
  const int sum = int(into) + int(more);
  if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max()) {
    return false;
  }
  into = static_cast<std::int16_t>(sum);
  return true;
}

}  // namespace


PosterBacklog::PosterBacklog(std::size_t coalesceFrom) : coalesceFrom_(coalesceFrom) { pending_.reserve(takeRoom); }

PosterBacklog::~PosterBacklog() = default;

bool PosterBacklog::add(const InputAction& action) {
  const std::scoped_lock lock(mutex_);
  const bool wasIdle = idleLocked();
  addLocked(action);
  return wasIdle && !idleLocked();
}

bool PosterBacklog::configure(const Configuration& configuration) {
  const std::scoped_lock lock(mutex_);
  const bool wasIdle = idleLocked();
  configuration_ = configuration;
  return wasIdle;
}

// Success says nothing about idleness, and a later add then returns false, so the caller must wake
// the thread after each accepted item.
bool PosterBacklog::tryAdd(QueuedWork& work) {
  const std::scoped_lock lock(mutex_);
  if (workWaiting_ >= workCapacity) {
    return false;
  }
  pending_.emplace_back(std::move(work));
  ++workWaiting_;
  return true;
}

std::optional<PosterBacklog::Configuration> PosterBacklog::takeAll(std::vector<Entry>& into) {
  const std::scoped_lock lock(mutex_);
  // A swap hands over both buffers' room: neither side allocates.
  pending_.swap(into);
  // The count follows the list just handed over. Leftovers in `into` would become pending again,
  // with their work items uncounted.
  workWaiting_ = 0;
  return std::exchange(configuration_, std::nullopt);
}

bool PosterBacklog::empty() const {
  const std::scoped_lock lock(mutex_);
  return idleLocked();
}

const InputAction* PosterBacklog::lastActionLocked() const {
  return pending_.empty() ? nullptr : std::get_if<InputAction>(&pending_.back());
}

void PosterBacklog::addLocked(const InputAction& action) {
  const bool coalescing = pending_.size() >= coalesceFrom_;
  if (isReset(action)) {
    if (coalescing) {
      // Runs before the duplicate check: with a click, a reset and a move waiting, dropping the
      // move makes the old reset last, so the new one is absorbed.
      dropMotionAfterLastEventLocked();
    }
    if (const auto* last = lastActionLocked(); last != nullptr && isReset(*last)) {
      return;  // one reset does what two would
    }
    pending_.emplace_back(action);
    return;
  }
  if (mergeLocked(action, coalescing)) {
    return;
  }
  // Only actions count here, since work items have their own limit. Resets have already returned
  // above.
  if (pending_.size() - workWaiting_ >= capacity) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  pending_.emplace_back(action);
}

bool PosterBacklog::mergeLocked(const InputAction& action, bool coalescing) {
  auto* lastAction = pending_.empty() ? nullptr : std::get_if<InputAction>(&pending_.back());
  // Equal indexes mean the same action type, which the std::get calls below rely on.
  if (lastAction == nullptr || lastAction->index() != action.index()) {
    return false;
  }
  InputAction& last = *lastAction;
  return std::visit(Overloaded{
                        [&](const action::Move& move) {
                          if (!coalescing) {
                            return false;
                          }
                          auto& into = std::get<action::Move>(last);
                          // Summed in a copy: if dx fits but dy does not, the whole move is queued
                          // separately, and a half-updated entry would count dx twice.
                          action::Move sum = into;
                          if (!addInto(sum.dx, move.dx) || !addInto(sum.dy, move.dy)) {
                            return false;
                          }
                          into = sum;
                          return true;
                        },
                        [&](const action::Scroll& scroll) {
                          return coalescing && addInto(std::get<action::Scroll>(last).delta, scroll.delta);
                        },
                        [&](const action::Aim& aim) {
                          if (coalescing) {
                            last = aim;
                          }
                          return coalescing;
                        },
                        // Ending a drag twice ends it once.
                        [&](const action::DragEnd&) { return true; },
                        [&](const auto&) { return false; },
                    },
                    action);
}

// Walks back to the last entry that is neither motion nor reset, a work item included, then
// removes only motion behind it. Move, click, aim, reset, move becomes move, click, reset.
void PosterBacklog::dropMotionAfterLastEventLocked() {
  auto keep = pending_.end();
  while (keep != pending_.begin() && (isMotion(*(keep - 1)) || isReset(*(keep - 1)))) {
    --keep;
  }
  pending_.erase(std::remove_if(keep, pending_.end(), [](const Entry& entry) { return isMotion(entry); }),
                 pending_.end());
}

}  // namespace tavrin
