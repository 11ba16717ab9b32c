/*
 * Calls the pointer service over D-Bus and turns its replies into a device, a descriptor or a
 * typed refusal. open waits for its reply on the calling thread, while check and watchEscape go
 * through ask, which hands the reply to a callback. Both paths build their message with methodCall
 * and map error replies with refusal. A descriptor that arrives passes through keptSocket, so the
 * caller owns a non-blocking duplicate that outlives the message it came in.
 */
#include "platform/uinput/PointerServiceClient.h"

#include "platform/uinput/PointerServiceInterface.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <utility>

namespace tavrin {

namespace {

using Refusal = PointerServiceClient::Refusal;

// The service's own error names are compared first, as strings, because QDBusError has no type for
// them; the bus's standard errors are told apart by type afterwards.
Refusal refusal(const QDBusError& error) {
  const QString name = error.name();
  const std::string detail = error.message().toStdString();
  if (name == QLatin1String(pointerservice::notAuthorizedError)) {
    return {Refusal::Kind::notAuthorized, detail};
  }
  if (name == QLatin1String(pointerservice::noUinputError)) {
    return {Refusal::Kind::noUinput, detail};
  }
  if (name == QLatin1String(pointerservice::noKeyboardError)) {
    return {Refusal::Kind::noKeyboard, detail};
  }
  if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer) {
    return {Refusal::Kind::missing, detail};
  }
  if (error.type() == QDBusError::Disconnected) {
    return {Refusal::Kind::noBus, detail};
  }
  // A timeout lands here too. An error without a message leaves its name as the detail, so the
  // refusal still says something.
  return {Refusal::Kind::failed, detail.empty() ? name.toStdString() : detail};
}

QDBusMessage methodCall(const char* method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(QString::fromLatin1(pointerservice::busName),
                                                QString::fromLatin1(pointerservice::objectPath),
                                                QString::fromLatin1(pointerservice::interfaceName),
                                                QString::fromLatin1(method));
  message.setArguments(arguments);
  return message;
}

// Ours to keep: a duplicate that is non-blocking, as the poster's and the
// key monitor's reads and writes must never wait.
std::expected<int, Refusal> keptSocket(const QDBusUnixFileDescriptor& descriptor) {
  if (!descriptor.isValid()) {
    return std::unexpected(Refusal{Refusal::Kind::failed, "the pointer service sent no socket"});
  }
  // QDBusUnixFileDescriptor closes its own descriptor when destroyed, hence the duplicate;
  // close-on-exec keeps it out of programs started later.
  const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    if (fd >= 0) ::close(fd);
    return std::unexpected(Refusal{Refusal::Kind::failed, "the pointer service's socket could not be kept"});
  }
  return fd;
}

}  // namespace

PointerServiceClient::PointerServiceClient(QDBusConnection bus) : bus_(std::move(bus)) {}

bool PointerServiceClient::available(const QDBusConnection& bus) {
  if (!bus.isConnected() || bus.interface() == nullptr) {
    return false;
  }
  const QString name = QString::fromLatin1(pointerservice::busName);
  const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
  // Either is enough: an activatable service may not be running yet, and one started by hand may
  // have no activation file.
  return (activatable.isValid() && activatable.value().contains(name)) || bus.interface()->isServiceRegistered(name);
}

std::expected<UinputDevice, Refusal> PointerServiceClient::open(UinputDevice::Kind kind, Rect layout) {
  if (!bus_.isConnected()) {
    return std::unexpected(Refusal{Refusal::Kind::noBus, bus_.lastError().message().toStdString()});
  }
  // Whole pixels, as the device's own range is made (UinputDevice::create).
  const double left = std::floor(layout.minX());
  const double top = std::floor(layout.minY());
  // Sizes are taken between the rounded edges, not rounded from the width: x from -10.5 to 20.2
  // gives left -11 and width 21 + 11 = 32, covering pixels -11 to 20.
  const QVariantList arguments{uint(kind == UinputDevice::Kind::relative ? 0 : 1), int(left), int(top),
                               int(std::ceil(layout.maxX()) - left), int(std::ceil(layout.maxY()) - top)};
  const QDBusMessage reply =
      bus_.call(methodCall(pointerservice::openMethod, arguments), QDBus::Block, int(openTimeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return std::unexpected(refusal(QDBusError(reply)));
  }
  // A reply without arguments yields an invalid descriptor here, which keptSocket turns into a
  // refusal.
  const auto fd = keptSocket(reply.arguments().value(0).value<QDBusUnixFileDescriptor>());
  if (!fd) {
    return std::unexpected(fd.error());
  }
  // The device owns the descriptor from here and closes it.
  return UinputDevice::socket(*fd);
}

// `answered` runs on this thread's event loop with the reply or the refusal.
void PointerServiceClient::ask(const char* method, std::chrono::milliseconds timeout,
                               std::function<void(std::expected<QDBusMessage, Refusal>)> answered) {
  // Without a bus the callback runs before ask returns, so callers set up their state first.
  if (!bus_.isConnected()) {
    answered(std::unexpected(Refusal{Refusal::Kind::noBus, bus_.lastError().message().toStdString()}));
    return;
  }
  // The watcher has no parent and its handler captures only the callback, so the answer can arrive
  // after this client is gone.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(methodCall(method, {}), int(timeout.count())));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     if (done->isError()) {
                       answered(std::unexpected(refusal(done->error())));
                     } else {
                       answered(done->reply());
                     }
                   });
}

void PointerServiceClient::check(std::function<void(Answer)> then) {
  ask(pointerservice::checkMethod, checkTimeout, [then = std::move(then)](std::expected<QDBusMessage, Refusal> reply) {
    if (reply) {
      then({});
    } else {
      then(std::unexpected(reply.error()));
    }
  });
}

// The first call may start the service: as long as an Open may take.
void PointerServiceClient::watchEscape(std::function<void(Watch)> then) {
  ask(pointerservice::watchEscapeMethod, openTimeout,
      [then = std::move(then)](std::expected<QDBusMessage, Refusal> reply) {
        if (reply) {
          then(keptSocket(reply->arguments().value(0).value<QDBusUnixFileDescriptor>()));
        } else {
          then(std::unexpected(reply.error()));
        }
      });
}

}  // namespace tavrin
