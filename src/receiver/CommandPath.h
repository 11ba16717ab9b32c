#pragma once

#include "diagnostics/ConnectionMetrics.h"
#include "input/CommandBatchCheck.h"
#include "input/ControlClock.h"
#include "output/MouseEventPosting.h"
#include "output/PriorityInheritanceMutex.h"
#include "pointer/PointerAdjustment.h"
#include "protocol/Bytes.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace tavrin {

// The hub's command path, shared with the thread that serves Bluetooth so
// that a command never waits for the main thread: the batch check, the
// session's central, the pointer settings with their remainders, and the
// poster, under one lock whose holder inherits a real-time waiter's
// priority. A batch is checked and posted under it, so whatever the main
// thread changes (arming, a session, a setting) lands between batches.
class CommandPath {
 public:
  struct Settings {
    double sensitivity = 1;
    double vertical = 1;
    bool reverseHorizontal = false;
    bool reverseVertical = false;
  };

  struct State {
    CommandBatchCheck commands;
    std::optional<QUuid> central;
    PointerAdjustment adjustment;
    Settings settings;
  };

  // What one batch did, for the hub to show on its own thread.
  struct Outcome {
    bool accepted = false;
    std::int64_t actions = 0;
    ConnectionMetrics counted;  // this batch's counts alone
  };

  // The gate after a change, as the hub shows it.
  struct Armed {
    bool armed = false;
    bool mayLapse = false;  // armed by the user and not lapsed: the silence check runs

    static Armed of(const InputSafetyGate& gate) { return {gate.isArmed(), gate.userArmed && !gate.expired}; }
  };

  using Clock = std::function<ControlTime()>;
  using Publish = std::function<void(const Outcome&)>;

  CommandPath(std::unique_ptr<MouseEventPosting> poster, Clock clock);

  // Runs `work` on the state under the lock.
  template <class Work>
  auto with(Work&& work) {
    const std::scoped_lock lock(mutex_);
    return work(state_);
  }

  // Checks a batch from `central` and posts what it accepted, on the
  // calling thread; a disarmed gate leaves the poster holding nothing.
  Outcome handle(std::span<const Bytes> packets, const QUuid& central, ControlTime date);
  // The same from any thread, the outcome handed to `publish` (under the
  // lock, so in the order the batches came); false once the hub is gone.
  bool submit(std::span<const Bytes> packets, const QUuid& central, ControlTime date);
  void setPublish(Publish publish);

  // After a change of the gate: a disarmed poster holds nothing, and the
  // remainders go too unless kept.
  enum class Remainders { reset, keep };
  Armed settle(Remainders remainders);

  MouseEventPosting& poster() { return *poster_; }

 private:
  Outcome handleLocked(std::span<const Bytes> packets, const QUuid& central, ControlTime date);
  Armed settleLocked(Remainders remainders);

  PriorityInheritanceMutex mutex_;
  State state_;
  std::unique_ptr<MouseEventPosting> poster_;
  Clock clock_;
  Publish publish_;
};

}  // namespace tavrin
