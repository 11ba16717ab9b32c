#pragma once

// What the benchmarks against a real X server share: a second client that
// notes when the server reports pointer motion, the bare XTest motion it is
// compared with; LatencyStats.h has the percentiles and the short mode.
#include "LatencyStats.h"
#include "platform/x11/X11Connection.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string displayName() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

// A second client that notes when the server reports pointer motion: XInput2
// raw motion on the root window, read on its own thread.
class RawMotionListener {
 public:
  explicit RawMotionListener(const std::string& display) : connection_(display) {
    auto* c = connection_.get();
    const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (connection_.broken() || xinput == nullptr || !xinput->present) return;
    opcode_ = xinput->major_opcode;
    x11Reply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    struct {
      xcb_input_event_mask_t header;
      std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    auto* error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection_.root(), 1, &selection.header));
    if (error != nullptr) {
      std::free(error);
      return;
    }
    ready_ = true;
    thread_ = std::thread([this] { run(); });
  }

  ~RawMotionListener() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  bool ready() const { return ready_; }
  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

  // Arrival time (ns) of the first event after `seen` had arrived; 0 when
  // none came within a second. The listener's thread stamps the arrival, so
  // polling here costs the figure nothing; an untimed wait would hang on a
  // motion the server never reports.
  std::int64_t arrivalAfter(std::uint64_t seen) {
    const auto deadline = Clock::now() + 1s;
    while (count() <= seen) {
      if (Clock::now() > deadline) return 0;
      std::this_thread::sleep_for(20us);
    }
    return arrivals_[seen % arrivals_.size()];
  }

 private:
  void run() {
    auto* c = connection_.get();
    while (!stopping_ && !connection_.broken()) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&fd, 1, 50);
      while (auto* event = xcb_poll_for_event(c)) {
        const auto now = nanosecondsNow();
        const auto generic = x11Reply(reinterpret_cast<xcb_ge_generic_event_t*>(event));
        if ((generic->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_ &&
            generic->event_type == XCB_INPUT_RAW_MOTION) {
          const auto n = count_.load(std::memory_order_relaxed);
          arrivals_[n % arrivals_.size()] = now;
          count_.store(n + 1, std::memory_order_release);
        }
      }
    }
  }

  X11Connection connection_;
  std::uint8_t opcode_ = 0;
  bool ready_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> count_{0};
  std::array<std::int64_t, 4096> arrivals_{};
  std::thread thread_;
};

// A bare XTest absolute motion from its own connection, flushed: the floor
// any poster sits on.
inline void bareMotion(X11Connection& bare, std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(bare.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, bare.root(), x, y, 0);
  xcb_flush(bare.get());
}

}  // namespace tavrin::bench
