#pragma once

#include "protocol/Bytes.h"

#include <cstddef>
#include <deque>
#include <utility>

namespace tavrin {

// Pairing replies the platform has not yet accepted for sending, oldest
// first, at most `capacity` of them.
template <class Recipient>
class PairingNotificationQueue {
 public:
  static constexpr std::size_t capacity = 16;

  struct Entry {
    Bytes data;
    Recipient recipient;
  };

  // False, and nothing changes, when the queue is full.
  bool enqueue(Bytes data, Recipient recipient) {
    if (pending_.size() >= capacity) {
      return false;
    }
    pending_.push_back(Entry{std::move(data), std::move(recipient)});
    return true;
  }

  // Drops every entry for the recipient; the others keep their order.
  void remove(const Recipient& recipient) {
    std::erase_if(pending_, [&](const Entry& entry) { return entry.recipient == recipient; });
  }

  void clear() { pending_.clear(); }
  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }
  const Entry& front() const { return pending_.front(); }
  void popFront() { pending_.pop_front(); }
  const std::deque<Entry>& pending() const { return pending_; }

 private:
  std::deque<Entry> pending_;
};

}  // namespace tavrin
