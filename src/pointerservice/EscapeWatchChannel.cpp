/*
 * Sends one-byte notices over a socket and discards whatever arrives, reading only to notice the
 * peer hanging up. Both paths end in close, which disables the notifier and emits closed; the
 * descriptor stays open until destruction.
 */
#include "pointerservice/EscapeWatchChannel.h"

#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/SocketHangUp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tavrin {

namespace {

// As for a device's frames: one caller cannot hold the event loop.
constexpr int readsPerWakeUp = 64;

}  // namespace

EscapeWatchChannel::EscapeWatchChannel(int socket, QString session, QObject* parent)
    : QObject(parent),
      socket_(socket),
      session_(std::move(session)),
      notifier_(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &EscapeWatchChannel::readSocket);
}

EscapeWatchChannel::~EscapeWatchChannel() {
  // The notifier goes first, so that it never watches a closed descriptor.
  notifier_.reset();
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

void EscapeWatchChannel::notify() {
  if (!notifier_->isEnabled()) {
    return;  // already over
  }
  const char notice = pointerservice::escapeNotice;
  // A full send buffer drops this notice but keeps the channel; MSG_NOSIGNAL turns a vanished peer
  // into an error instead of SIGPIPE.
  if (::send(socket_, &notice, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
      errno != EINTR) {
    close();
  }
}

void EscapeWatchChannel::readSocket() {
  for (int i = 0; i < readsPerWakeUp; ++i) {
    std::array<char, 64> ignored{};
    const ssize_t length = ::recv(socket_, ignored.data(), ignored.size(), MSG_DONTWAIT);
    if (length < 0 && errno == EINTR) {
      continue;
    }
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    // A zero-length read alone does not end the channel: unless peerHungUp confirms it, the loop
    // reads on.
    if (length < 0 || (length == 0 && peerHungUp(socket_))) {
      close();
      return;
    }
  }
}

void EscapeWatchChannel::close() {
  notifier_->setEnabled(false);
  emit closed();
}

}  // namespace tavrin
