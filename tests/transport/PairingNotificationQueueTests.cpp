/*
 * Exercises a first-in, first-out queue whose entries pair some bytes with a recipient. The tests
 * compare snapshots of everything pending, so a lost, added, altered or reordered entry shows up
 * at once.
 */
#include "transport/PairingNotificationQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using Queue = PairingNotificationQueue<std::string>;

std::vector<std::pair<Bytes, std::string>> contents(const Queue& queue) {
  std::vector<std::pair<Bytes, std::string>> result;
  for (const auto& entry : queue.pending()) result.emplace_back(entry.data, entry.recipient);
  return result;
}

TEST(PairingNotificationQueueTests, enqueue_keepsOrderAndRefusesTheSeventeenth) {
  Queue queue;
  // Single-byte payloads 0 to 15 fill the queue to its limit of 16, with even values for "a" and
  // odd ones for "b".
  for (std::uint8_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(queue.enqueue(Bytes{i}, i % 2 ? "b" : "a")) << int(i);
  }
  const auto full = contents(queue);
  EXPECT_FALSE(queue.enqueue(Bytes{99}, "a"));
  EXPECT_EQ(contents(queue), full) << "a refused entry changes nothing";
  EXPECT_EQ(queue.front().data, Bytes{0});
  queue.popFront();
  // Popping the front frees one place, so 16 entries are pending again and the new one is last.
  EXPECT_TRUE(queue.enqueue(Bytes{16}, "a"));
  EXPECT_EQ(queue.pending().back().data, Bytes{16});
}

TEST(PairingNotificationQueueTests, remove_dropsOnlyThatRecipientAndKeepsTheRestInOrder) {
  Queue queue;
  queue.enqueue(Bytes{1}, "a");
  queue.enqueue(Bytes{2}, "b");
  queue.enqueue(Bytes{3}, "a");
  queue.enqueue(Bytes{4}, "c");
  queue.enqueue(Bytes{5}, "b");
  queue.remove("b");
  EXPECT_EQ(contents(queue), (std::vector<std::pair<Bytes, std::string>>{{{1}, "a"}, {{3}, "a"}, {{4}, "c"}}));
  queue.remove("nobody");
  EXPECT_EQ(queue.size(), 3u);
  queue.clear();
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace tavrin
