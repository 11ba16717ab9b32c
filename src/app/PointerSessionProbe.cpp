#include "app/PointerBackendChoice.h"

#include "platform/portal/PortalBackend.h"
#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/UinputInputTrust.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace tavrin {

PointerSession PointerSession::current() {
  const QByteArray type = qgetenv("XDG_SESSION_TYPE");
  PointerSession session;
  session.wayland = type == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && type != "x11");
  session.x11 = [] { return probeX11Session(std::chrono::milliseconds(250)); };
  session.portalOffersRemoteDesktop = [] { return tavrin::portalOffersRemoteDesktop(QDBusConnection::sessionBus()); };
  session.uinputAvailable = [] { return tavrin::uinputWritable() || PointerServiceClient::available(); };
  return session;
}

}  // namespace tavrin
