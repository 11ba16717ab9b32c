/*
 * Turns the portal's marshalled stream list into rectangles and builds the object paths its
 * answers arrive on. Each D-Bus value has its signature checked before it is unpacked, so an
 * unexpected shape gives an empty result. Both path builders share one rule for the sender part.
 */
#include "platform/portal/PortalResults.h"

#include "platform/portal/PortalNames.h"

#include <QDBusArgument>

#include <optional>

namespace tavrin::portal {

namespace {

struct Pair {
  int first = 0;
  int second = 0;
};

// An (ii) inside a variant, as QtDBus hands it over: still marshalled.
std::optional<Pair> pair(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) {
    return std::nullopt;
  }
  // Const matters: it selects the reading overloads of beginStructure() and endStructure(), where
  // a non-const argument would select the writing ones.
  const auto argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("(ii)")) {
    return std::nullopt;
  }
  Pair result;
  argument.beginStructure();
  argument >> result.first >> result.second;
  argument.endStructure();
  return result;
}

// The sender part of the portal's paths: the unique name without its
// colon, dots made underscores.
QString senderPart(const QString& uniqueName) {
  // ":1.42" becomes "1_42", since an object path element may hold neither a colon nor a dot.
  QString part = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
  part.replace(u'.', u'_');
  return part;
}

}  // namespace

std::vector<PortalStream> streams(const QVariant& value) {
  std::vector<PortalStream> result;
  if (!value.canConvert<QDBusArgument>()) {
    return result;
  }
  const auto argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(ua{sv})")) {
    return result;
  }
  argument.beginArray();
  while (!argument.atEnd()) {
    uint node = 0;
    QVariantMap described;
    argument.beginStructure();
    argument >> node >> described;
    argument.endStructure();
    const auto size = pair(described.value(QStringLiteral("size")));
    if (!size || size->first <= 0 || size->second <= 0) {
      // The structure is already closed here, so the loop goes on at the next stream.
      continue;
    }
    // A stream without a readable position is kept and placed at 0,0; only the size is required.
    const auto position = pair(described.value(QStringLiteral("position"))).value_or(Pair{});
    result.push_back({node, Rect{double(position.first), double(position.second), double(size->first),
                                 double(size->second)}});
  }
  argument.endArray();
  return result;
}

QString requestPath(const QString& uniqueName, const QString& token) {
  return desktopPath + QStringLiteral("/request/") + senderPart(uniqueName) + u'/' + token;
}

QString sessionPath(const QString& uniqueName, const QString& token) {
  return desktopPath + QStringLiteral("/session/") + senderPart(uniqueName) + u'/' + token;
}

}  // namespace tavrin::portal
