#include "pointerservice/PointerService.h"

#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/PointerDeviceChannel.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavrin {

namespace {

const char* kindName(UinputDevice::Kind kind) {
  return kind == UinputDevice::Kind::relative ? "relative" : "absolute";
}

}  // namespace

PointerService::PointerService(QDBusConnection bus, std::string uinputPath, std::chrono::milliseconds idleAfter,
                               QObject* parent)
    : QObject(parent),
      bus_(bus),
      uinputPath_(std::move(uinputPath)),
      polkit_(bus, QString::fromLatin1(pointerservice::actionId)),
      sessions_(bus) {
  idle_.setSingleShot(true);
  idle_.setInterval(idleAfter);
  connect(&idle_, &QTimer::timeout, this, &PointerService::idle);
  connect(&sessions_, &SessionWatch::ended, this, &PointerService::endSession);
}

PointerService::~PointerService() {
  for (auto& [key, channel] : channels_) {
    delete channel;
  }
}

bool PointerService::start() {
  if (!bus_.registerObject(QString::fromLatin1(pointerservice::objectPath), this, QDBusConnection::ExportAllSlots)) {
    return false;
  }
  if (!bus_.registerService(QString::fromLatin1(pointerservice::busName))) {
    return false;
  }
  settle();
  return true;
}

void PointerService::Check() {
  setDelayedReply(true);
  authorize(message(), [this](const QDBusMessage& call) {
    if (::access(uinputPath_.c_str(), W_OK) != 0) {
      bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::noUinputError),
                                      QString::fromStdString(uinputPath_) + QStringLiteral(": ") +
                                          QString::fromLocal8Bit(std::strerror(errno))));
      return;
    }
    bus_.send(call.createReply());
  });
}

QDBusUnixFileDescriptor PointerService::Open(uint kind, int x, int y, int width, int height) {
  setDelayedReply(true);
  const QDBusMessage call = message();
  if (kind > 1 || width <= 0 || height <= 0 || width > maxSpan || height > maxSpan || std::abs(x) > maxOrigin ||
      std::abs(y) > maxOrigin) {
    bus_.send(call.createErrorReply(QDBusError::InvalidArgs,
                                    QStringLiteral("kind is 0 or 1; the rectangle is not empty and within bounds")));
    return {};
  }
  const auto deviceKind = kind == 0 ? UinputDevice::Kind::relative : UinputDevice::Kind::absolute;
  const Rect layout{double(x), double(y), double(width), double(height)};
  authorize(call, [this, deviceKind, layout](const QDBusMessage& granted) { open(granted, deviceKind, layout); });
  return {};
}

void PointerService::authorize(const QDBusMessage& call, std::function<void(const QDBusMessage&)> granted) {
  ++pending_;
  settle();
  polkit_.check(call.service(), [this, call, granted = std::move(granted)](bool allowed, const QString& detail) {
    --pending_;
    if (allowed) {
      granted(call);
    } else {
      qInfo().noquote() << "refused" << call.member() << "from" << call.service() << "uid"
                        << bus_.interface()->serviceUid(call.service()).value() << ":" << detail;
      bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::notAuthorizedError), detail));
    }
    settle();
  });
}

void PointerService::open(const QDBusMessage& call, UinputDevice::Kind kind, Rect layout) {
  const Key key{call.service(), kind};
  if (auto old = channels_.find(key); old != channels_.end()) {
    remove(old->second);  // asked again, with a new layout: this one replaces it
  }
  if (channels_.size() >= maxDevices) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("too many pointer devices")));
    return;
  }
  UinputDevice device = UinputDevice::create(uinputPath_, kind, layout);
  if (!device.open()) {
    const int error = errno;
    const bool absent = error == ENOENT || error == ENODEV || error == ENXIO;
    bus_.send(call.createErrorReply(
        QString::fromLatin1(absent ? pointerservice::noUinputError : pointerservice::failedError),
        QString::fromStdString(uinputPath_) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))));
    return;
  }
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("no socket: ") + QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  const uint pid = bus_.interface()->servicePid(call.service()).value();
  const uint uid = bus_.interface()->serviceUid(call.service()).value();
  const QString session = sessions_.sessionOf(pid, uid);
  sessions_.watch(session);
  auto* channel = new PointerDeviceChannel(kind, std::move(device), pair[0], session);
  channels_[key] = channel;
  connect(channel, &PointerDeviceChannel::closed, this, [this, channel] { remove(channel); });
  // The reply holds its own duplicate; ours goes at once.
  bus_.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pair[1]))));
  ::close(pair[1]);
  qInfo().noquote() << "made the" << kindName(kind) << "pointer for" << call.service() << "uid" << uid << "pid" << pid
                    << "session" << (session.isEmpty() ? QStringLiteral("(none)") : session);
  settle();
}

void PointerService::remove(PointerDeviceChannel* channel) {
  for (auto it = channels_.begin(); it != channels_.end(); ++it) {
    if (it->second == channel) {
      qInfo().noquote() << "removed the" << kindName(channel->kind()) << "pointer of" << it->first.first;
      channels_.erase(it);
      channel->disconnect(this);
      channel->deleteLater();
      break;
    }
  }
  settle();
}

void PointerService::endSession(const QString& session) {
  std::vector<PointerDeviceChannel*> ended;
  for (const auto& [key, channel] : channels_) {
    if (channel->session() == session) {
      ended.push_back(channel);
    }
  }
  for (auto* channel : ended) {
    remove(channel);
  }
}

void PointerService::settle() {
  if (channels_.empty() && pending_ == 0) {
    idle_.start();
  } else {
    idle_.stop();
  }
}

}  // namespace tavrin
