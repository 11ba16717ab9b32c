/*
 * Keeps the shared primary rectangle in step with what mutter reports. The constructor subscribes
 * to the change signal and sends a first question; `ask` lets one call out at a time, and its
 * answer goes through `primaryOf` into the share, from which another thread may read it.
 * `primaryOf` decodes the reply in two passes: `currentModes` first maps connectors to mode sizes,
 * then the logical monitors are walked and the primary one is looked up in that map.
 */
#include "platform/portal/MutterPrimaryMonitor.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cmath>
#include <utility>

namespace tavrin {

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString path = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString interface = QStringLiteral("org.gnome.Mutter.DisplayConfig");
// The reply must match this signature exactly before anything is extracted, because the extraction
// below follows it field by field without checks. It also fixes the argument positions: 1 holds
// the monitors, 2 the logical monitors, 3 the global properties.
const QString stateSignature = QStringLiteral("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}");
// GetCurrentState's layout-mode: in the logical one a monitor takes its
// mode's size divided by its scale, in the physical one its mode's size.
constexpr uint logicalLayout = 1;

struct Size {
  int width = 0;
  int height = 0;
};

// Each monitor's current mode, by connector.
QMap<QString, Size> currentModes(const QDBusArgument& monitors) {
  QMap<QString, Size> modes;
  monitors.beginArray();
  while (!monitors.atEnd()) {
    monitors.beginStructure();
    QString connector, vendor, product, serial;
    monitors.beginStructure();
    monitors >> connector >> vendor >> product >> serial;
    monitors.endStructure();
    monitors.beginArray();
    while (!monitors.atEnd()) {
      QString id;
      int width = 0, height = 0;
      double refresh = 0, preferredScale = 0;
      QList<double> scales;
      QVariantMap properties;
      monitors.beginStructure();
      monitors >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
      monitors.endStructure();
      // A monitor without a mode flagged as current gets no entry, and `primaryOf` then passes
      // over a logical monitor that starts with it.
      if (properties.value(QStringLiteral("is-current")).toBool()) {
        modes.insert(connector, {width, height});
      }
    }
    monitors.endArray();
    QVariantMap properties;
    monitors >> properties;
    monitors.endStructure();
  }
  monitors.endArray();
  return modes;
}

}  // namespace

MutterPrimaryMonitor::MutterPrimaryMonitor(QDBusConnection bus, std::shared_ptr<PortalGrantShare> share,
                                           QObject* parent, std::chrono::milliseconds bound)
    : QObject(parent), bus_(std::move(bus)), share_(std::move(share)), bound_(bound) {
  // Subscribed before the first question, so a change that comes while that question is out is
  // heard and leads to another one.
  bus_.connect(service, path, interface, QStringLiteral("MonitorsChanged"), this, SLOT(ask()));
  ask();
}

void MutterPrimaryMonitor::ask() {
  if (asking_) {
    askAgain_ = true;
    return;
  }
  asking_ = true;
  auto message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCurrentState"));
  // With nobody owning the name, the bus then answers with an error instead of trying to start a
  // service, and the error ends as no primary.
  message.setAutoStartService(false);
  // The watcher is a child of this object and goes with it, so the handler cannot run on a
  // destroyed monitor.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, int(bound_.count())), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
    answered->deleteLater();
    // An empty result is stored too: a failed answer clears the primary an earlier one had set.
    share_->setPrimary(primaryOf(answered->reply()));
    asking_ = false;
    // `asking_` must be false by now, or `ask` would merely set the flag again and send nothing.
    // However many signals came during one call, a single further question follows.
    if (std::exchange(askAgain_, false)) {
      ask();
    }
  });
}

std::optional<Rect> MutterPrimaryMonitor::primaryOf(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != stateSignature) {
    return std::nullopt;
  }
  const QVariantList arguments = reply.arguments();
  const QMap<QString, Size> modes = currentModes(qvariant_cast<QDBusArgument>(arguments.at(1)));
  const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.at(3));
  // Mutter before layout modes laid monitors out in their pixels.
  const bool logical = properties.value(QStringLiteral("layout-mode")).toUInt() == logicalLayout;

  std::optional<Rect> primary;
  const auto logicalMonitors = qvariant_cast<QDBusArgument>(arguments.at(2));
  logicalMonitors.beginArray();
  while (!logicalMonitors.atEnd()) {
    int x = 0, y = 0;
    double scale = 1;
    uint transform = 0;
    bool isPrimary = false;
    logicalMonitors.beginStructure();
    logicalMonitors >> x >> y >> scale >> transform >> isPrimary;
    // Mirrored monitors share one logical monitor, all at the same mode size.
    QString first;
    logicalMonitors.beginArray();
    while (!logicalMonitors.atEnd()) {
      QString connector, vendor, product, serial;
      logicalMonitors.beginStructure();
      logicalMonitors >> connector >> vendor >> product >> serial;
      logicalMonitors.endStructure();
      if (first.isEmpty()) first = connector;
    }
    logicalMonitors.endArray();
    QVariantMap logicalProperties;
    logicalMonitors >> logicalProperties;
    logicalMonitors.endStructure();
    // The test is written as `!(scale > 0)` so that NaN is turned away along with zero and
    // negative scales.
    if (!isPrimary || !modes.contains(first) || !(scale > 0)) {
      continue;
    }
    const Size size = modes.value(first);
    // Fractional scales give fractional sizes, hence the rounding below: a width of 2560 at scale
    // 1.5 is 1706.67 and becomes 1707. Outside the logical layout the scale is passed as 1.0,
    // which leaves the mode's size undivided.
    const Rect area = monitorArea(x, y, size.width, size.height, logical ? scale : 1.0, transform);
    primary = Rect{area.x, area.y, std::round(area.width), std::round(area.height)};
  }
  logicalMonitors.endArray();
  return primary;
}

}  // namespace tavrin
