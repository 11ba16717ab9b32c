#include "pointerservice/PointerDeviceChannel.h"

#include "pointerservice/SocketHangUp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>
#include <utility>

namespace tavrin {

namespace {

// Read at most this many frames per wake-up, so one caller cannot hold the
// event loop; the notifier fires again for the rest.
constexpr int framesPerWakeUp = 64;

}  // namespace

PointerDeviceChannel::PointerDeviceChannel(UinputDevice::Kind kind, UinputDevice device, int socket, QString session,
                                           PointerFrameFilter::Span span, QObject* parent)
    : QObject(parent),
      kind_(kind),
      device_(std::move(device)),
      socket_(socket),
      session_(std::move(session)),
      span_(span),
      notifier_(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &PointerDeviceChannel::readFrames);
}

PointerDeviceChannel::~PointerDeviceChannel() {
  notifier_.reset();
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

void PointerDeviceChannel::readFrames() {
  for (int i = 0; i < framesPerWakeUp; ++i) {
    std::array<input_event, UinputDevice::frameCapacity> frame{};
    // MSG_TRUNC: the message's whole length, so a longer one is seen and dropped.
    const ssize_t length = ::recv(socket_, frame.data(), sizeof(frame), MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0 && errno == EINTR) {
      continue;
    }
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    if (length < 0 || (length == 0 && peerHungUp(socket_))) {
      close();  // the socket failed, or the caller's end closed
      return;
    }
    if (length == 0) {
      continue;  // an empty message
    }
    if (std::size_t(length) > sizeof(frame) || std::size_t(length) % sizeof(input_event) != 0) {
      continue;  // not a frame of ours
    }
    const std::size_t count =
        PointerFrameFilter::admit(kind_, std::span(frame).first(std::size_t(length) / sizeof(input_event)), span_);
    // The device is gone when a write fails: so is the channel.
    if (count > 0 && !device_.writeFrame(std::span(frame).first(count))) {
      close();
      return;
    }
  }
}

void PointerDeviceChannel::close() {
  notifier_->setEnabled(false);
  device_.reset();
  emit closed();
}

}  // namespace tavrin
