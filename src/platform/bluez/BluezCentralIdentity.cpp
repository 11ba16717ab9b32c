#include "platform/bluez/BluezCentralIdentity.h"

#include <QRegularExpression>

namespace tavrin {

namespace {

// Our own namespace for central names; never change it, or every paired
// watch becomes a stranger.
// 4b0f6c2e-9a51-4d37-8e0b-2f6a1c9d7e35
constexpr QUuid centralNamespace(0x4b0f6c2e, 0x9a51, 0x4d37, 0x8e, 0x0b, 0x2f, 0x6a, 0x1c, 0x9d, 0x7e, 0x35);

}  // namespace

QUuid bluezCentralIdentifier(const QString& adapterAddress, const QString& deviceAddress) {
  return QUuid::createUuidV5(centralNamespace, adapterAddress.toUpper() + QLatin1Char('/') + deviceAddress.toUpper());
}

std::optional<QString> bluezAddressFromDevicePath(const QString& path) {
  static const QRegularExpression pattern(QStringLiteral("/dev_([0-9A-Fa-f]{2}(?:_[0-9A-Fa-f]{2}){5})$"));
  const auto match = pattern.match(path);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  return match.captured(1).replace(QLatin1Char('_'), QLatin1Char(':')).toUpper();
}

}  // namespace tavrin
