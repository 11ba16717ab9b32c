/*
 * Joins the portal parts into what the pointer output expects: a start-up probe for the portal, a
 * trust object over the session, and a factory for platforms that post. The trust refers to the
 * session itself, while the factory takes just the connection, the grant share and the monitor
 * callback.
 */
#include "platform/portal/PortalBackend.h"

#include "platform/portal/PortalInputTrust.h"
#include "platform/portal/PortalNames.h"
#include "platform/portal/PortalPointerPlatform.h"

#include <QDBusMessage>
#include <QDBusArgument>
#include <QDBusVariant>

#include <utility>

namespace tavrin {

bool portalOffersRemoteDesktop(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
  if (!bus.isConnected()) {
    return false;
  }
  auto message = QDBusMessage::createMethodCall(portal::service, portal::desktopPath, portal::properties,
                                                QStringLiteral("Get"));
  message.setArguments({portal::remoteDesktop, QStringLiteral("AvailableDeviceTypes")});
  // Blocks the calling thread until the answer or the timeout; a timeout comes back as an error
  // message and counts as no portal.
  const auto reply = bus.call(message, QDBus::Block, static_cast<int>(timeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return false;
  }
  // Get wraps the property in a D-Bus variant, so it is unwrapped first. A value that is no number
  // turns into 0, which has no pointer bit.
  const auto types = qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
  return (types & portal::pointerDevice) != 0;
}

std::unique_ptr<InputTrust> makePortalInputTrust(PortalRemoteDesktopSession& session) {
  return std::make_unique<PortalInputTrust>(session);
}

CoreGraphicsMouseEventPoster::PlatformFactory portalPlatformFactory(const PortalRemoteDesktopSession& session,
                                                                    PortalMonitors monitors) {
  // Captured by value, with no reference to `session`, so the factory still works once the session
  // object is gone.
  return [bus = session.bus(), share = session.grantShare(), monitors = std::move(monitors)] {
    return std::make_unique<PortalPointerPlatform>(bus, share, monitors);
  };
}

PointerBundle makePortalBackend(PortalRemoteDesktopSession& session, std::unique_ptr<GlobalKeyMonitor> keys,
                                PortalMonitors monitors) {
  return {portalPlatformFactory(session, std::move(monitors)), makePortalInputTrust(session), std::move(keys)};
}

}  // namespace tavrin
