/*
 * Chooses the answer to each agent call from its method name; only an authorization request is
 * judged by its argument too. The reply is built but not sent: the caller sends it and acts on the
 * two bond flags.
 */
#include "platform/bluez/BluezAgent.h"

#include <QDBusObjectPath>

namespace tavrin {

namespace {

QDBusMessage rejected(const QDBusMessage& call) {
  return call.createErrorReply(QStringLiteral("org.bluez.Error.Rejected"), QStringLiteral("Rejected"));
}

}  // namespace

// Wants exactly one object path, of a listed LE device below our adapter. The window is asked last
// because admit gives an open window to the first device it sees, and a device that fails an
// earlier test must not take that place.
bool BluezAgent::acceptsBonding(const QDBusMessage& call) const {
  const auto& arguments = call.arguments();
  if (arguments.size() != 1 || arguments.at(0).metaType() != QMetaType::fromType<QDBusObjectPath>()) {
    return false;
  }
  const QString path = arguments.at(0).value<QDBusObjectPath>().path();
  // The added slash keeps an adapter path ending in hci1 from matching a device below hci10.
  if (!path.startsWith(adapterPath_ + QLatin1Char('/'))) {
    return false;
  }
  const auto device = lookup_(path);
  return device && device->isLowEnergy() && window_.admit(path);
}

BluezAgent::Outcome BluezAgent::handle(const QDBusMessage& call) const {
  const QString member = call.member();
  Outcome outcome;
  if (member == QLatin1String("RequestAuthorization")) {
    // Just Works: bluetoothd asks whether to let the bond happen.
    outcome.bondAccepted = acceptsBonding(call);
    // Both flags stay false for every other method, so the caller can tell a refused bond from a
    // call about something else.
    outcome.bondRefused = !outcome.bondAccepted;
    outcome.reply = outcome.bondAccepted ? call.createReply() : rejected(call);
  } else if (member == QLatin1String("Release") || member == QLatin1String("Cancel") ||
             member == QLatin1String("DisplayPasskey")) {
    outcome.reply = call.createReply();
  } else if (member == QLatin1String("RequestPinCode") || member == QLatin1String("DisplayPinCode") ||
             member == QLatin1String("RequestPasskey") || member == QLatin1String("RequestConfirmation") ||
             member == QLatin1String("AuthorizeService")) {
    // Nothing here can show or type a code, and no profile is ours to allow.
    outcome.reply = rejected(call);
  } else {
    outcome.reply = call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                          QStringLiteral("No such method"));
  }
  return outcome;
}

}  // namespace tavrin
