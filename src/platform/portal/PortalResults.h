#pragma once

#include "platform/portal/PortalGrant.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace tavrin::portal {

// The `streams` of a Start response, a(ua{sv}): node ids with their
// `position` (ii) and `size` (ii). Streams without a usable size are left
// out: no absolute motion can land in them.
std::vector<PortalStream> streams(const QVariant& value);

// The request and session object paths the portal derives from our unique
// bus name and a token, so the answer's signals can be subscribed to before
// the call that makes them.
QString requestPath(const QString& uniqueName, const QString& token);
QString sessionPath(const QString& uniqueName, const QString& token);

}  // namespace tavrin::portal
