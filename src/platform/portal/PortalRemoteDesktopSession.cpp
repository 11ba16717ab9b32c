#include "platform/portal/PortalRemoteDesktopSession.h"

#include "platform/portal/MutterPrimaryMonitor.h"
#include "platform/portal/PortalNames.h"
#include "platform/portal/PortalResults.h"
#include "platform/portal/PortalRestoreTokenStore.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <atomic>
#include <utility>

namespace tavrin {

namespace {

// Request and session tokens name objects under our unique bus name; a
// counter keeps them apart for the life of the process.
QString nextToken() {
  static std::atomic<std::uint64_t> counter{0};
  return QStringLiteral("tavrin%1").arg(++counter);
}

QDBusMessage portalCall(const QString& path, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(portal::service, path, interface, method);
}

}  // namespace

PortalRemoteDesktopSession::PortalRemoteDesktopSession(QDBusConnection bus, PortalRestoreTokenStore* tokens,
                                                       QObject* parent, Route route)
    : QObject(parent),
      bus_(std::move(bus)),
      tokens_(tokens),
      route_(route),
      portalWatcher_(portal::service, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&portalWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &PortalRemoteDesktopSession::onPortalOwnerChanged);
}

PortalRemoteDesktopSession::~PortalRemoteDesktopSession() {
  // Platforms may still hold the share, so the grant is withdrawn before the session is closed
  // under them.
  share_->set(nullptr);
  closeSession();
}

void PortalRemoteDesktopSession::start() {
  if (state_ == State::asking || state_ == State::granted) {
    return;
  }
  ++attempt_;
  failure_.clear();
  eisFailure_.clear();
  tokenRefused_ = false;
  desktop_ = PortalDesktop::current();
  if (desktop_.primary == PortalDesktop::Primary::mutterDisplayConfig && !primary_) {
    primary_ = std::make_unique<MutterPrimaryMonitor>(bus_, share_);
  }
  withSources_ = true;
  setState(State::asking);
  askVersion();
}

// Whether the restore token can be used depends on the version.
void PortalRemoteDesktopSession::askVersion() {
  auto message = portalCall(portal::desktopPath, portal::properties, QStringLiteral("Get"));
  message.setArguments({portal::remoteDesktop, QStringLiteral("version")});
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt = attempt_] {
    watcher->deleteLater();
    if (attempt != attempt_) {
      return;
    }
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
      end(State::unavailable, reply.error().message());
      return;
    }
    version_ = reply.value().variant().toUInt();
    // libei needs no screens: its regions are the monitors (GNOME 48 and
    // Plasma 6.3 both give them without SelectSources).
    withSources_ = !eisPlanned();
    createSession();
  });
}

void PortalRemoteDesktopSession::createSession() {
  // The session's path follows from our bus name and this token, so it is known before the portal
  // answers.
  const QString token = nextToken();
  // Subscribed before the call: the session may close before we learn its path.
  watchSession(portal::sessionPath(bus_.baseService(), token));
  call(Step::creating, portal::remoteDesktop, QStringLiteral("CreateSession"), {},
       {{QStringLiteral("session_handle_token"), token}});
}

void PortalRemoteDesktopSession::selectDevices(bool restore) {
  QVariantMap options{{QStringLiteral("types"), QVariant::fromValue(portal::pointerDevice)}};
  sentToken_ = false;
  if (version_ >= 2) {
    options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(portal::persistUntilRevoked));
    const QString token = restore && tokens_ ? tokens_->load() : QString();
    if (!token.isEmpty()) {
      options.insert(QStringLiteral("restore_token"), token);
      sentToken_ = true;
      news();
    }
  }
  call(Step::selectingDevices, portal::remoteDesktop, QStringLiteral("SelectDevices"),
       {QVariant::fromValue(QDBusObjectPath(sessionHandle_))}, options);
}

// Absolute motion is addressed to a monitor's stream: without streams only
// relative motion would reach the desktop. Every monitor, where the portal
// can address more than one (PortalDesktop::oneSourceForTheDesktop).
void PortalRemoteDesktopSession::selectSources() {
  call(Step::selectingSources, portal::screenCast, QStringLiteral("SelectSources"),
       {QVariant::fromValue(QDBusObjectPath(sessionHandle_))},
       {{QStringLiteral("types"), QVariant::fromValue(portal::monitorSource)},
        {QStringLiteral("multiple"), !desktop_.oneSourceForTheDesktop}});
}

// This Response may have to wait for the user to answer a dialog; no time limit is set on it here.
void PortalRemoteDesktopSession::startSession() {
  call(Step::starting, portal::remoteDesktop, QStringLiteral("Start"),
       {QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QString()}, {});
}

// The answer comes as the Response signal of the request object the portal
// names after our token; the call's own reply only confirms that path.
void PortalRemoteDesktopSession::call(Step step, const QString& interface, const QString& method,
                                      QVariantList arguments, QVariantMap options) {
  const QString token = nextToken();
  options.insert(QStringLiteral("handle_token"), token);
  follow(portal::requestPath(bus_.baseService(), token));
  step_ = step;
  auto message = portalCall(portal::desktopPath, interface, method);
  arguments.append(options);
  message.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step, attempt = attempt_] {
    watcher->deleteLater();
    if (attempt != attempt_) {
      return;
    }
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // A token the portal refuses outright (not one it could have issued: a
    // damaged file) would be refused at every start; it goes, and the user
    // is asked again.
    if (reply.isError() && step == Step::selectingDevices && sentToken_ &&
        reply.error().name() == portal::invalidArgumentError) {
      if (tokens_) tokens_->forget();
      tokenRefused_ = true;
      selectDevices(false);
      news();
      return;
    }
    if (reply.isError()) {
      end(State::unavailable, reply.error().message());
    } else if (reply.value().path() != pendingRequest_) {
      follow(reply.value().path());  // a portal that names its requests otherwise
    }
  });
}

void PortalRemoteDesktopSession::follow(const QString& path) {
  // At most one request is followed at a time.
  stopFollowing();
  pendingRequest_ = path;
  bus_.connect(portal::service, path, portal::request, QStringLiteral("Response"), this,
               SLOT(onResponse(QDBusMessage)));
}

void PortalRemoteDesktopSession::stopFollowing() {
  if (pendingRequest_.isEmpty()) {
    return;
  }
  bus_.disconnect(portal::service, pendingRequest_, portal::request, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
  pendingRequest_.clear();
}

// Moves the Closed subscription and sessionHandle_ together; an empty path only drops the old
// ones. end() calls closeSession() first, because the handle that Close needs is overwritten here.
void PortalRemoteDesktopSession::watchSession(const QString& path) {
  if (!watchedSession_.isEmpty()) {
    bus_.disconnect(portal::service, watchedSession_, portal::session, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
  }
  watchedSession_ = path;
  sessionHandle_ = path;
  if (!path.isEmpty()) {
    bus_.connect(portal::service, path, portal::session, QStringLiteral("Closed"), this,
                 SLOT(onSessionClosed(QDBusMessage)));
  }
}

void PortalRemoteDesktopSession::onResponse(const QDBusMessage& message) {
  if (message.path() != pendingRequest_ || message.arguments().size() < 2) {
    return;
  }
  stopFollowing();
  const uint response = message.arguments().at(0).toUInt();
  const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
  // 1: the user said no; 2: the desktop ended the request otherwise. KWin
  // 6 without OpenGL cannot screencast and fails a Start with monitors, yet
  // grants the pointer alone: that is asked for next, in a new session (a
  // failed Start ends its session).
  if (response == 1) {
    end(State::denied);
    return;
  }
  if (response != 0) {
    if (step_ == Step::starting && withSources_) {
      askPointerAlone();
      return;
    }
    end(State::failed);
    return;
  }
  switch (step_) {
    case Step::creating: {
      const QString handle = results.value(QStringLiteral("session_handle")).toString();
      if (!handle.isEmpty() && handle != sessionHandle_) {
        watchSession(handle);
      }
      selectDevices();
      break;
    }
    case Step::selectingDevices:
      if (withSources_) {
        selectSources();
      } else {
        startSession();
      }
      break;
    case Step::selectingSources:
      startSession();
      break;
    case Step::starting:
      finishStart(results);
      break;
    case Step::none:
      break;
  }
}

void PortalRemoteDesktopSession::finishStart(const QVariantMap& results) {
  step_ = Step::none;
  // The user may share the screen and still keep the pointer to themselves.
  if ((results.value(QStringLiteral("devices")).toUInt() & portal::pointerDevice) == 0) {
    end(State::screenOnly);
    return;
  }
  const QString token = results.value(QStringLiteral("restore_token")).toString();
  if (tokens_ && !token.isEmpty()) {
    tokens_->save(token);
  }
  auto started = std::make_shared<PortalGrant>(
      PortalGrant{sessionHandle_, portal::streams(results.value(QStringLiteral("streams"))), desktop_, {}});
  if (eisPlanned()) {
    connectToEis(started);
  } else {
    grant(std::move(started));
  }
}

bool PortalRemoteDesktopSession::eisPlanned() const {
  return portal::libeiBuilt && route_ == Route::eisWhereOffered && version_ >= 2;
}

// Only after Start's response: before it the portal answers "Session is
// not ready". A portal that cannot connect leaves the notify calls.
void PortalRemoteDesktopSession::connectToEis(const std::shared_ptr<PortalGrant>& started) {
  auto message = portalCall(portal::desktopPath, portal::remoteDesktop, QStringLiteral("ConnectToEIS"));
  message.setArguments({QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QVariantMap{}});
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, started, attempt = attempt_] {
    watcher->deleteLater();
    if (attempt != attempt_) {
      return;
    }
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError() || !reply.value().isValid()) {
      eisFailure_ = reply.isError() ? reply.error().message() : QStringLiteral("no socket");
    } else {
      started->eis = reply.value();
    }
    grant(started);
  });
}

void PortalRemoteDesktopSession::grant(std::shared_ptr<PortalGrant> granted) {
  share_->set(std::move(granted));
  setState(State::granted);
}

void PortalRemoteDesktopSession::askPointerAlone() {
  ++attempt_;  // answers still on their way belong to the old session
  step_ = Step::none;
  closeSession();
  watchSession({});
  withSources_ = false;
  createSession();
}

void PortalRemoteDesktopSession::onSessionClosed(const QDBusMessage& message) {
  if (message.path() != watchedSession_) {
    return;
  }
  sessionHandle_.clear();  // the portal has closed it already
  end(State::closed);
}

// The portal exiting or being replaced takes its sessions with it.
void PortalRemoteDesktopSession::onPortalOwnerChanged(const QString&, const QString& oldOwner, const QString&) {
  if (oldOwner.isEmpty() || (state_ != State::asking && state_ != State::granted)) {
    return;
  }
  sessionHandle_.clear();
  end(State::closed, QCoreApplication::translate("PortalRemoteDesktopSession", "The desktop portal stopped."));
}

// The order matters: closeSession() needs the handle that watchSession({}) clears, and setState()
// comes last because a listener may call start() at once and must find everything reset.
void PortalRemoteDesktopSession::end(State state, const QString& failure) {
  ++attempt_;  // answers still on their way belong to the old attempt
  step_ = Step::none;
  stopFollowing();
  share_->set(nullptr);
  closeSession();
  watchSession({});
  failure_ = failure;
  setState(state);
}

// No reply wanted, and no portal started for it.
void PortalRemoteDesktopSession::closeSession() {
  if (sessionHandle_.isEmpty()) {
    return;
  }
  auto message = portalCall(sessionHandle_, portal::session, QStringLiteral("Close"));
  message.setAutoStartService(false);
  bus_.send(message);
  // A second call, such as the destructor's after end(), then sends nothing.
  sessionHandle_.clear();
}

void PortalRemoteDesktopSession::news() {
  emit stateChanged(state_);
}

void PortalRemoteDesktopSession::setState(State state) {
  // A retry passes through asking, so two refusals in a row are both announced.
  if (state == state_) {
    return;
  }
  state_ = state;
  emit stateChanged(state);
}

}  // namespace tavrin
