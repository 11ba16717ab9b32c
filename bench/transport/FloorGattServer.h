#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tavrin::bench {

// The least a BlueZ GATT command server can do: one thread, libdbus, no Qt.
// It registers one service with the command characteristic (the receiver's
// UUIDs and flags) with bluetoothd and, on each WriteValue, makes one XTest
// motion on its own X connection, flushes it and answers when an answer is
// wanted. No packet is opened: what is left is what every GATT server pays.
class FloorGattServer {
 public:
  FloorGattServer(std::string busAddress, std::string display);
  ~FloorGattServer();
  FloorGattServer(const FloorGattServer&) = delete;
  FloorGattServer& operator=(const FloorGattServer&) = delete;

  // bluetoothd accepted the application; false while asking or if it refused.
  bool registered() const { return state_.load() == State::registered; }
  bool failed() const { return state_.load() == State::failed; }
  std::uint64_t writes() const { return writes_.load(); }

 private:
  enum class State { asking, registered, failed };
  void run();

  std::string busAddress_;
  std::string display_;
  std::atomic<State> state_{State::asking};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> writes_{0};
  std::thread thread_;
};

}  // namespace tavrin::bench
