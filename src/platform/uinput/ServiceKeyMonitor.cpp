/*
 * Holds one Escape watch on the pointer service and shares it among the registered handlers. The
 * first handler triggers ask; answered either installs the socket and its notifier or starts the
 * retry timer, whose timeout leads back to ask. readSocket counts notices, calls the handlers and,
 * at the socket's end, asks again. Removing the last handler stops the timer, drops a pending
 * question and closes the socket.
 */
#include "platform/uinput/ServiceKeyMonitor.h"

#include "platform/uinput/PointerServiceInterface.h"

#include <QDebug>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tavrin {

namespace {

// Bounds one wake-up to 64 reads of 64 bytes, so a busy socket cannot hold up the event loop; the
// notifier fires again for what is left.
constexpr int readsPerWakeUp = 64;

}  // namespace

ServiceKeyMonitor::ServiceKeyMonitor(QDBusConnection bus, std::chrono::milliseconds firstRetry,
                                     std::chrono::milliseconds lastRetry, QObject* parent)
    : GlobalKeyMonitor(parent),
      bus_(bus),
      client_(bus),
      firstRetry_(firstRetry),
      lastRetry_(lastRetry),
      nextRetry_(firstRetry) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &ServiceKeyMonitor::ask);
  // Every session's: ours is not known here, and a switch is rare.
  bus_.connect(QStringLiteral("org.freedesktop.login1"), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
               QStringLiteral("PropertiesChanged"), {QStringLiteral("org.freedesktop.login1.Session")}, QString(),
               this, SLOT(sessionChanged(QString, QVariantMap, QStringList)));
}

void ServiceKeyMonitor::sessionChanged(const QString& /*interface*/, const QVariantMap& changed,
                                       const QStringList& /*invalidated*/) {
  if (!retry_.isActive() || !changed.value(QStringLiteral("Active")).toBool()) {
    return;  // not waiting after a refusal, or not a session coming back
  }
  retry_.stop();
  nextRetry_ = firstRetry_;
  ask();
}

ServiceKeyMonitor::~ServiceKeyMonitor() {
  // The notifier goes before the descriptor it watches is closed.
  notifier_.reset();
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

std::optional<GlobalKeyMonitor::Token> ServiceKeyMonitor::addMonitor(Handler handler) {
  if (handlers_.empty()) {
    if (!PointerServiceClient::available(bus_)) {
      return std::nullopt;
    }
    nextRetry_ = firstRetry_;
    ask();
  }
  const Token token = nextToken_++;
  handlers_.emplace(token, std::move(handler));
  return token;
}

void ServiceKeyMonitor::removeMonitor(Token token) {
  handlers_.erase(token);
  if (!handlers_.empty()) {
    return;
  }
  retry_.stop();
  asking_.reset();
  // Read before closeSocket, which makes isListening false.
  const bool was = isListening();
  closeSocket();
  if (was) {
    emit listeningChanged(false);
  }
}

void ServiceKeyMonitor::ask() {
  auto asking = std::make_shared<int>(0);
  // Once ask returns, asking_ holds the only strong reference, so replacing or resetting it, or
  // destroying the monitor, expires the weak one and marks the answer as stale.
  asking_ = asking;
  std::weak_ptr<int> current = asking;
  client_.watchEscape([this, current](PointerServiceClient::Watch watch) {
    if (current.expired()) {
      // Nobody else will close the socket of a stale answer.
      if (watch) ::close(*watch);
      return;
    }
    answered(std::move(watch));
  });
}

void ServiceKeyMonitor::answered(PointerServiceClient::Watch watch) {
  asking_.reset();
  if (!watch) {
    qInfo().noquote() << "Escape through the pointer service: refused:" << QString::fromStdString(watch.error().detail);
    emit sourceRefused();
    retry_.start(nextRetry_);
    // With the defaults the waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, since 64 is capped.
    nextRetry_ = std::min(nextRetry_ * 2, lastRetry_);
    return;
  }
  nextRetry_ = firstRetry_;
  closeSocket();
  socket_ = *watch;
  notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ServiceKeyMonitor::readSocket);
  emit listeningChanged(true);
}

void ServiceKeyMonitor::readSocket() {
  std::size_t escapes = 0;
  bool ended = false;
  for (int i = 0; i < readsPerWakeUp; ++i) {
    std::array<char, 64> notices{};
    const ssize_t length = ::recv(socket_, notices.data(), notices.size(), MSG_DONTWAIT);
    if (length < 0 && errno == EINTR) {
      continue;
    }
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    // The service sends no empty message: nothing read is its end.
    if (length <= 0) {
      ended = true;
      break;
    }
    escapes += std::size_t(std::count(notices.begin(), notices.begin() + length, pointerservice::escapeNotice));
  }
  // Notices read before the end are still delivered below.
  if (ended) {
    closeSocket();
    emit listeningChanged(false);
    ask();
  }
  for (std::size_t i = 0; i < escapes; ++i) {
    // A handler may add or remove monitors: call copies.
    auto handlers = handlers_;
    for (auto& [token, handler] : handlers) {
      // Skips a handler that an earlier one removed during this round; tokens are not reused, so a
      // match is the same monitor.
      if (handlers_.contains(token)) {
        handler(Key::escape);
      }
    }
  }
}

void ServiceKeyMonitor::closeSocket() {
  if (notifier_) {
    // Its signal may be the one running.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

}  // namespace tavrin
