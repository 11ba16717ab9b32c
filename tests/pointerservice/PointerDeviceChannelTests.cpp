/*
 * Feeds a channel through one end of a socket pair and reads what it writes to its device from the
 * far end of a pipe. send() queues one message per frame, written() runs the event loop so that
 * the channel can handle it, and the closed counter tells whether the channel ended. Most tests
 * send something odd and then a good frame: the good one arriving alone shows both that the odd
 * one left nothing behind and that the channel lives on.
 */
#include "pointerservice/PointerDeviceChannel.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A channel over a real socket pair, its device a pipe: what reaches the
// pipe is what the kernel's device would be given.
class PointerDeviceChannelTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // SOCK_SEQPACKET keeps message borders, so one send is one frame to the channel. Both ends are
    // non-blocking, as the event loop must not hang in a read.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets.data()), 0);
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK), 0);
    channel = std::make_unique<PointerDeviceChannel>(UinputDevice::Kind::relative, UinputDevice(pipe[1]), sockets[0],
                                                     QStringLiteral("/session/1"));
    QObject::connect(channel.get(), &PointerDeviceChannel::closed, [this] { ++closed; });
  }
  void TearDown() override {
    // The channel was given sockets[0] and pipe[1], so only the two ends the test kept are closed
    // here. A test that closes sockets[1] itself sets it to -1, or the number would be closed
    // twice.
    channel.reset();
    if (sockets[1] >= 0) ::close(sockets[1]);
    ::close(pipe[0]);
  }

  bool send(std::vector<input_event> frame) {
    const auto bytes = frame.size() * sizeof(input_event);
    // MSG_NOSIGNAL turns a send to a closed channel into a false result; without it SIGPIPE would
    // end the test program.
    return ::send(sockets[1], frame.data(), bytes, MSG_NOSIGNAL) == ssize_t(bytes);
  }

  // Events the device was given, until `count` came or a second passed.
  std::vector<std::array<int, 3>> written(std::size_t count) {
    std::vector<std::array<int, 3>> events;
    test::runEventLoopUntil(
        [&] {
          input_event event{};
          // Empties the pipe on each pass, so events beyond the count are returned too and make
          // the comparison fail. Timestamps are left out, as they differ from run to run.
          while (::read(pipe[0], &event, sizeof(event)) == ssize_t(sizeof(event))) {
            events.push_back({event.type, event.code, event.value});
          }
          return events.size() >= count;
        },
        1s);
    return events;
  }

  std::array<int, 2> sockets{-1, -1};
  std::array<int, 2> pipe{-1, -1};
  std::unique_ptr<PointerDeviceChannel> channel;
  int closed = 0;
};

TEST_F(PointerDeviceChannelTests, frame_reachesTheDeviceWithoutWhatAPointerCannotEmit) {
  ASSERT_TRUE(send({inputEvent(EV_KEY, KEY_A, 1), inputEvent(EV_REL, REL_X, 4), inputEvent(EV_KEY, KEY_LEFTMETA, 1),
                    inputEvent(EV_SYN, SYN_REPORT, 0)}));
  ASSERT_TRUE(send({inputEvent(EV_KEY, KEY_A, 0), inputEvent(EV_SYN, SYN_REPORT, 0)}));  // nothing left: nothing written
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_Y, -2), inputEvent(EV_SYN, SYN_REPORT, 0)}));
  // Four events from three frames: had the second frame left a lone SYN_REPORT, it would show up
  // before REL_Y.
  const auto events = written(4);
  const std::vector<std::array<int, 3>> wanted{
      {EV_REL, REL_X, 4}, {EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_Y, -2}, {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(events, wanted);
  EXPECT_EQ(closed, 0);
}

TEST_F(PointerDeviceChannelTests, messageThatIsNoFrame_isDropped) {
  // Five bytes are no whole number of input_event records.
  const std::array<char, 5> odd{1, 2, 3, 4, 5};
  ASSERT_EQ(::send(sockets[1], odd.data(), odd.size(), MSG_NOSIGNAL), ssize_t(odd.size()));
  std::vector<input_event> tooLong(UinputDevice::frameCapacity + 1, inputEvent(EV_REL, REL_X, 1));
  ASSERT_TRUE(send(tooLong));
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_X, 7), inputEvent(EV_SYN, SYN_REPORT, 0)}));
  const auto events = written(2);
  EXPECT_EQ(events, (std::vector<std::array<int, 3>>{{EV_REL, REL_X, 7}, {EV_SYN, SYN_REPORT, 0}}));
  EXPECT_EQ(closed, 0);
}

TEST_F(PointerDeviceChannelTests, emptyMessage_isNoFrameAndNoEnd) {
  // Receiving an empty message gives 0, just as the end of the connection does; the channel has to
  // tell the two apart.
  ASSERT_EQ(::send(sockets[1], nullptr, 0, MSG_NOSIGNAL), 0);
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_X, 7), inputEvent(EV_SYN, SYN_REPORT, 0)}));
  EXPECT_EQ(written(2), (std::vector<std::array<int, 3>>{{EV_REL, REL_X, 7}, {EV_SYN, SYN_REPORT, 0}}));
  EXPECT_EQ(closed, 0);
}

TEST_F(PointerDeviceChannelTests, framesQueuedBeforeTheCallerClosed_stillReachTheDevice) {
  // Sent without a SYN_REPORT, yet expected with one: the channel's side ends each frame it
  // writes.
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_X, 1)}));
  ASSERT_EQ(::send(sockets[1], nullptr, 0, MSG_NOSIGNAL), 0);
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_X, 2)}));
  ::close(sockets[1]);
  sockets[1] = -1;
  EXPECT_EQ(written(4), (std::vector<std::array<int, 3>>{
                            {EV_REL, REL_X, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_X, 2}, {EV_SYN, SYN_REPORT, 0}}));
  ASSERT_TRUE(test::runEventLoopUntil([&] { return closed == 1; }, 2s));
}

TEST_F(PointerDeviceChannelTests, frameOverOneWrite_isRefusedWhole) {
  // Fills the read buffer, no SYN_REPORT: one event more than a write takes.
  std::vector<input_event> full(UinputDevice::frameCapacity, inputEvent(EV_REL, REL_X, 1));
  // A button press comes last, so a write cut to the capacity would lose just that press. With
  // REL_Y arriving alone, no part of the full frame got through.
  full.back() = inputEvent(EV_KEY, BTN_LEFT, 1);
  ASSERT_TRUE(send(full));
  ASSERT_TRUE(send({inputEvent(EV_REL, REL_Y, 9), inputEvent(EV_SYN, SYN_REPORT, 0)}));
  EXPECT_EQ(written(2), (std::vector<std::array<int, 3>>{{EV_REL, REL_Y, 9}, {EV_SYN, SYN_REPORT, 0}}));
}

TEST_F(PointerDeviceChannelTests, callerClosingItsEnd_removesTheDevice) {
  ::close(sockets[1]);
  sockets[1] = -1;
  ASSERT_TRUE(test::runEventLoopUntil([&] { return closed == 1; }, 2s));
  // The device's end is closed: its reader sees the end.
  char byte = 0;
  // 0 means that no write end is left open. Were the device still held, this non-blocking read
  // would give -1.
  EXPECT_EQ(::read(pipe[0], &byte, 1), 0);
}

}  // namespace
}  // namespace tavrin
