#pragma once

#include "transport/ATTError.h"

#include <QDBusMessage>
#include <QString>

namespace tavrin {

// The error name bluetoothd turns into the given ATT code when it answers
// the central (its dbus_error_to_att_ecode). `org.bluez.Error.Failed` would
// give 0x80, an application error; a name bluetoothd does not know gives
// 0x0e, the unlikely error.
inline QString bluezErrorName(ATTError result) {
  switch (result) {
    case ATTError::invalidOffset:
      return QStringLiteral("org.bluez.Error.InvalidOffset");
    case ATTError::invalidAttributeValueLength:
      return QStringLiteral("org.bluez.Error.InvalidValueLength");
    case ATTError::success:
    case ATTError::unlikelyError:
      break;
  }
  return QStringLiteral("org.freedesktop.DBus.Error.Failed");
}

// The error answer to `call` that bluetoothd turns into `result`.
inline QDBusMessage bluezAttErrorReply(const QDBusMessage& call, ATTError result) {
  return call.createErrorReply(bluezErrorName(result),
                               QStringLiteral("ATT error 0x%1").arg(static_cast<int>(result), 2, 16, QLatin1Char('0')));
}

}  // namespace tavrin
