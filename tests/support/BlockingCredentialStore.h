#pragma once

#include "support/InMemoryCredentialStore.h"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrin::test {

// An in-memory store whose operations, while the gate is closed, wait until
// the test opens it: a keyring that hangs in a D-Bus call. Shared with the
// thread that runs the store, so it may outlive the test's hub.
class BlockingCredentialStore final : public MacCredentialStore {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;   // operations held at the gate now
    int finished = 0;  // operations done, held or not

    void close() {
      const std::lock_guard lock(mutex);
      closed = true;
    }
    void open() {
      {
        const std::lock_guard lock(mutex);
        closed = false;
      }
      changed.notify_all();
    }
    // Until an operation waits at the gate.
    bool awaitHeld(std::chrono::milliseconds timeout) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, timeout, [this] { return waiting > 0; });
    }
    bool awaitFinished(int count, std::chrono::milliseconds timeout) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, timeout, [&] { return finished >= count; });
    }
  };

  BlockingCredentialStore(std::shared_ptr<Gate> gate, InMemoryCredentialStore::State& state)
      : gate_(std::move(gate)), store_(state) {}

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override {
    return pass([this] { return store_.load(); });
  }
  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override {
    return pass([&] { return store_.save(credential); });
  }
  std::expected<void, MacKeychainError> remove() override {
    return pass([this] { return store_.remove(); });
  }

 private:
  template <class Work>
  std::invoke_result_t<Work> pass(Work work) {
    std::unique_lock lock(gate_->mutex);
    ++gate_->waiting;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [this] { return !gate_->closed; });
    --gate_->waiting;
    auto result = work();
    ++gate_->finished;
    gate_->changed.notify_all();
    return result;
  }

  std::shared_ptr<Gate> gate_;
  InMemoryCredentialStore store_;
};

}  // namespace tavrin::test
