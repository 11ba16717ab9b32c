#pragma once

#include "platform/portal/PortalDesktop.h"
#include "pointer/Rect.h"

#include <QDBusUnixFileDescriptor>
#include <QString>

#include <cstdint>
#include <vector>

namespace tavrin {

// One monitor the portal shares: its stream's node id and where it lies in
// the desktop's layout (its position and size, in logical pixels).
struct PortalStream {
  std::uint32_t node = 0;
  Rect area;
};

// A started session with the pointer device: what the poster thread needs
// to address its notify calls.
struct PortalGrant {
  QString sessionHandle;
  std::vector<PortalStream> streams;
  PortalDesktop desktop;
  // The socket ConnectToEIS gave, where the pointer goes through libei;
  // invalid on the notify path. Once EIS is in use the portal refuses
  // notify calls for the session.
  QDBusUnixFileDescriptor eis;
};

}  // namespace tavrin
