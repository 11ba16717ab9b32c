#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tavrin::test {

class EisStandIn;

// The desktop's side of the portal, as a desktop environment's backend
// serves it to xdg-desktop-portal: org.freedesktop.impl.portal.RemoteDesktop
// and ScreenCast on /org/freedesktop/portal/desktop, the impl Request and
// Session objects under it. Every call is handed to `record` as one line:
// the method, the object when it is not the portal's own, then its
// arguments. Start grants the pointer and the monitors
// of PortalStandInLayout unless the control object was told to answer
// otherwise; where SelectDevices asked for a persist mode, Start also
// answers with it and with restore data ("tavrin-standin", 1, "grant-N"),
// N counting the grants. ConnectToEIS hands out a socket of EisStandIn's,
// where the test program has libeis (else it fails, as a backend without
// EIS does); a closed session ends its EIS connections.
//
// Control (org.tavrin.test.PortalStandIn on /org/tavrin/PortalStandIn):
// SetStartResponse(u) sets what later Starts answer (0 allow, 1 the user
// cancelled, 2 failed); SetMonitorsStartResponse(u) what a Start of a
// session that selected monitors answers instead (2, as KWin 6 without
// OpenGL, which cannot screencast); 0 undoes it. A session without monitors
// gets no streams. CloseSessions() closes every open session from the desktop's
// side, as a user ending the sharing does.
class PortalBackendStandIn final : public QDBusVirtualObject {
 public:
  PortalBackendStandIn(QDBusConnection bus, std::function<void(const QString&)> record);
  ~PortalBackendStandIn() override;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  bool handleProperties(const QDBusMessage& message);
  bool handlePortal(const QDBusMessage& message);
  bool handleControl(const QDBusMessage& message);
  void connectToEis(const QDBusMessage& message);
  void endEis();
  void reply(const QDBusMessage& message, const QVariantList& values);
  QVariantMap startResults(uint persistMode, bool withMonitors);

  QDBusConnection bus_;
  std::function<void(const QString&)> record_;
  uint startResponse_ = 0;
  uint monitorsStartResponse_ = 0;
  // The sessions that selected monitors.
  QSet<QString> withMonitors_;
  // SelectSources asked for one source: shared as Plasma 5.27 shares it,
  // one stream of the whole desktop, without a position.
  bool oneSource_ = false;
  QSet<QString> sessions_;
  // The persist mode each session's SelectDevices asked for.
  QHash<QString, uint> persistModes_;
  int grants_ = 0;
  std::unique_ptr<EisStandIn> eis_;
};

}  // namespace tavrin::test
