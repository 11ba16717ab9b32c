#pragma once

#include "platform/portal/PortalGrantShare.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace tavrin {

class MutterPrimaryMonitor;
class PortalRestoreTokenStore;

// A RemoteDesktop session with the desktop portal, for the pointer:
// CreateSession, SelectDevices (pointer), ScreenCast.SelectSources (the
// monitors, which absolute motion is addressed to) and Start. Start is
// where the desktop asks the user; that answer is this platform's input
// trust. Every step is answered later through a Request object's Response
// signal, so nothing here waits: the state moves on as the answers come.
//
// Wayland gives no global input injection to a client: a portal session
// with the user's consent is the only way in without privileges, and it
// ends when the user, the desktop or the portal ends it. A portal offering
// RemoteDesktop version 2 or later can remember the consent through a
// restore token, kept owner-only (PortalRestoreTokenStore); version 1 asks
// at every start. Only the pointer is asked for, and the monitors its
// absolute motion is addressed to; nothing is ever read from their streams.
//
// Main thread only; the grant it shares may be read from any thread.
class PortalRemoteDesktopSession final : public QObject {
  Q_OBJECT

 public:
  enum class State {
    notStarted,
    asking,       // the steps are under way; the desktop may be asking the user
    granted,      // started with the pointer device
    denied,       // the user said no
    failed,       // the desktop could not start the session
    screenOnly,   // the user shared the screen but kept the pointer
    closed,       // the session ended, or the portal went away
    unavailable,  // no portal answered, or it refused a call
  };
  Q_ENUM(State)

  // How the pointer reaches the desktop: through libei where the portal
  // offers ConnectToEIS (RemoteDesktop version 2) and this build has libei,
  // else through the notify calls; or always through the notify calls.
  enum class Route { eisWhereOffered, notify };

  // `tokens` (may be null) keeps the restore token; it must outlive this.
  explicit PortalRemoteDesktopSession(QDBusConnection bus, PortalRestoreTokenStore* tokens = nullptr,
                                      QObject* parent = nullptr, Route route = Route::eisWhereOffered);
  // Closes a session still open.
  ~PortalRemoteDesktopSession() override;

  // Asks for a new session unless one is granted or being asked for.
  void start();

  State state() const { return state_; }
  // The portal's own words when a call failed; empty otherwise.
  const QString& failure() const { return failure_; }
  // Why a granted session uses the notify calls where libei was planned
  // (ConnectToEIS failed); empty otherwise.
  const QString& eisFailure() const { return eisFailure_; }
  // While asking: whether the stored grant was sent to be restored, and
  // whether the portal refused it outright, so the desktop asks the user
  // again. Each is told through stateChanged, in the same state.
  bool restoring() const { return state_ == State::asking && sentToken_; }
  bool tokenRefused() const { return state_ == State::asking && tokenRefused_; }
  // The RemoteDesktop version the portal reported; 0 before it did.
  std::uint32_t portalVersion() const { return version_; }

  // What the poster thread reads; shared so it outlives this object.
  std::shared_ptr<PortalGrantShare> grantShare() const { return share_; }
  // The connection the session belongs to: the portal accepts notify calls
  // only from the connection that created the session.
  const QDBusConnection& bus() const { return bus_; }

 signals:
  void stateChanged(tavrin::PortalRemoteDesktopSession::State state);

 private slots:
  void onResponse(const QDBusMessage& message);
  void onSessionClosed(const QDBusMessage& message);
  void onPortalOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  enum class Step { none, creating, selectingDevices, selectingSources, starting };

  void askVersion();
  void createSession();
  // `restore`: with the stored token, if there is one.
  void selectDevices(bool restore = true);
  void selectSources();
  void startSession();
  void call(Step step, const QString& interface, const QString& method, QVariantList arguments,
            QVariantMap options);
  void follow(const QString& path);
  void stopFollowing();
  void watchSession(const QString& path);
  bool eisPlanned() const;
  void finishStart(const QVariantMap& results);
  void connectToEis(const std::shared_ptr<PortalGrant>& grant);
  void grant(std::shared_ptr<PortalGrant> grant);
  void askPointerAlone();
  void end(State state, const QString& failure = {});
  void closeSession();
  void setState(State state);
  // What the trust reads changed within the state.
  void news();

  QDBusConnection bus_;
  PortalRestoreTokenStore* tokens_ = nullptr;
  Route route_;
  std::shared_ptr<PortalGrantShare> share_ = std::make_shared<PortalGrantShare>();
  QDBusServiceWatcher portalWatcher_;
  State state_ = State::notStarted;
  Step step_ = Step::none;
  QString failure_;
  QString eisFailure_;
  // Whether this attempt shares the monitors; a desktop that cannot start
  // a session with them is asked for the pointer alone.
  bool withSources_ = true;
  // This session's desktop, chosen when it starts.
  PortalDesktop desktop_;
  // Keeps the desktop's primary monitor in the share, where the desktop says.
  std::unique_ptr<MutterPrimaryMonitor> primary_;
  std::uint32_t version_ = 0;
  bool sentToken_ = false;
  bool tokenRefused_ = false;
  std::uint64_t attempt_ = 0;
  QString pendingRequest_;
  QString sessionHandle_;
  QString watchedSession_;
};

}  // namespace tavrin
