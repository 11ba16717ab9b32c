#pragma once

// A hub with an armed session and the watch's side of it, for benchmarks.
#include "support/HubFixture.h"

#include <memory>
#include <utility>
#include <vector>

namespace tavrin::bench {

inline const QUuid watch = test::pairedWatch;

// Queues actions and does nothing else; the queue never grows past its
// first size, so a long run measures the hub, not a growing record.
class QueueingPoster final : public MouseEventPosting {
 public:
  QueueingPoster() { queued.reserve(1 << 16); }
  void post(const InputAction& action) override {
    if (queued.size() == queued.capacity()) queued.clear();
    queued.push_back(action);
  }
  void configure(double, double, bool, bool) override {}
  void reset() override {}
  void shutdown() override {}
  std::vector<InputAction> queued;
};

// The hub with an armed session, and the watch's sealing side for it.
struct ArmedHub : test::HubFixture {
  explicit ArmedHub(std::unique_ptr<MouseEventPosting> eventPoster = std::make_unique<QueueingPoster>(),
                    std::unique_ptr<InputTrust> inputTrust = nullptr)
      : HubFixture({.poster = std::move(eventPoster), .trust = std::move(inputTrust)}) {
    newSession();
  }

  void newSession() {
    openSession();
    hub().handleCommands({seal(MouseCommand::arm)}, watch, now);
  }

  Bytes seal(MouseCommand command) { return packet(command, 3, -2); }
};

}  // namespace tavrin::bench
