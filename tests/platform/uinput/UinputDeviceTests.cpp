#include "platform/uinput/UinputDevice.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <span>
#include <string>

namespace tavrin {
namespace {

// The pointer service's socket: a frame is one message (the service takes
// each message as one frame), and a service that went away is a failed
// write the platform answers by making the devices anew; the process lives
// on, with SIGPIPE at its default as in the receiver.
TEST(UinputDeviceTests, serviceSocket_takesAFrameAsOneMessage_andAGoneServiceIsAFailedWrite) {
  std::array<int, 2> pair{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair.data()), 0);
  const auto previous = std::signal(SIGPIPE, SIG_DFL);  // as in the receiver: a SIGPIPE would end it
  UinputDevice device = UinputDevice::socket(pair[0]);
  const std::array frame{inputEvent(EV_REL, REL_X, 3), inputEvent(EV_REL, REL_Y, -4)};
  ASSERT_TRUE(device.writeFrame(frame));
  std::array<input_event, 8> received{};
  const ssize_t length = ::recv(pair[1], received.data(), sizeof(received), MSG_DONTWAIT);
  ASSERT_EQ(length, ssize_t(3 * sizeof(input_event))) << "the events and a SYN_REPORT, in one message";
  EXPECT_EQ(received[1].code, REL_Y);
  EXPECT_EQ(received[2].type, EV_SYN);

  ::close(pair[1]);
  errno = 0;
  EXPECT_FALSE(device.writeFrame(frame));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace tavrin
