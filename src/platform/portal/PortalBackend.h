#pragma once

#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/InputTrust.h"
#include "output/PointerBundle.h"
#include "platform/portal/PortalRemoteDesktopSession.h"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tavrin {

// Whether a desktop portal on `bus` offers RemoteDesktop with a pointer
// device. Asked once at start-up to choose the pointer backend; waits at
// most `timeout` for the answer (the portal may be started on demand).
bool portalOffersRemoteDesktop(const QDBusConnection& bus,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

// The trust to hand to AccessibilityPermission: granted while `session`
// runs; its request() asks the desktop again. `session` must outlive it or
// the trust reports no portal.
std::unique_ptr<InputTrust> makePortalInputTrust(PortalRemoteDesktopSession& session);

// The monitors the session shows, primary first, read on the poster's
// thread: where the portal shares the whole desktop as one stream, they say
// where the primary is in it.
using PortalMonitors = std::function<std::vector<Rect>()>;

// The poster's platform factory: each platform posts on the session's
// connection and reads its grant; it may outlive the session object.
CoreGraphicsMouseEventPoster::PlatformFactory portalPlatformFactory(const PortalRemoteDesktopSession& session,
                                                                    PortalMonitors monitors = {});

// The backend as the program runs it: the platform and trust above, over
// `session` (which must outlive the trust), and `keys`, the session's key
// monitor: the portal offers no global keys of its own.
PointerBundle makePortalBackend(PortalRemoteDesktopSession& session, std::unique_ptr<GlobalKeyMonitor> keys,
                                PortalMonitors monitors = {});

}  // namespace tavrin
