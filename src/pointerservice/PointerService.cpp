/*
 * Serves three D-Bus calls: one tests access to uinput, one makes a pointer device and one watches
 * Escape. Each delays its reply and goes through authorize, which counts the call as pending, asks
 * polkit and, on a yes for a session still active, runs the continuation that answers it. Devices
 * and watches then live in two maps and, while the service runs, leave them through remove and
 * removeWatch, whether the socket closed, the caller asked again or the session ended. After a
 * change to what is held or pending, settle decides whether the idle countdown runs, so new code
 * that changes either must call it too.
 */
#include "pointerservice/PointerService.h"

#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/EscapeWatchChannel.h"
#include "pointerservice/PointerDeviceChannel.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavrin {

namespace {

const char* kindName(UinputDevice::Kind kind) {
  return kind == UinputDevice::Kind::relative ? "relative" : "absolute";
}

// Refusals logged: enough to see who and why, not a flood's worth.
constexpr std::size_t refusalLines = 20;
constexpr auto refusalWindow = std::chrono::minutes(1);

bool withinOrigin(int value) {
  return value >= -PointerService::maxOrigin && value <= PointerService::maxOrigin;
}

}  // namespace

PointerService::PointerService(QDBusConnection bus, std::string uinputPath, std::chrono::milliseconds idleAfter,
                               Limits limits, DeviceMaker makeDevice, std::unique_ptr<GlobalKeyMonitor> keys,
                               QObject* parent)
    : QObject(parent),
      bus_(bus),
      uinputPath_(std::move(uinputPath)),
      limits_(limits),
      makeDevice_(std::move(makeDevice)),
      polkit_(bus, QString::fromLatin1(pointerservice::actionId)),
      sessions_(bus),
      refusals_(refusalLines, refusalWindow),
      keys_(keys ? std::move(keys) : std::make_unique<EvdevKeyMonitor>()) {
  // An empty maker, the default argument, is replaced by one that creates real uinput devices. It
  // captures its own copy of the path, so it does not depend on this object.
  if (!makeDevice_) {
    makeDevice_ = [path = uinputPath_](UinputDevice::Kind kind, Rect layout) {
      return UinputDevice::create(path, kind, layout);
    };
  }
  idle_.setSingleShot(true);
  idle_.setInterval(idleAfter);
  connect(&idle_, &QTimer::timeout, this, &PointerService::idle);
  connect(&sessions_, &SessionWatch::ended, this, &PointerService::endSession);
}

// Channels and watches are made without a parent, so the ones still in the maps have to be deleted
// here.
PointerService::~PointerService() {
  for (auto& [key, channel] : channels_) {
    delete channel;
  }
  for (auto& [name, watch] : watches_) {
    delete watch;
  }
  if (keyToken_) {
    keys_->removeMonitor(*keyToken_);
  }
}

// The object is registered before the name is taken, so a caller that finds the name also finds
// the object behind it. The closing settle starts the countdown, so a service that is never called
// still reports idle.
bool PointerService::start() {
  if (!bus_.registerObject(QString::fromLatin1(pointerservice::objectPath), this, QDBusConnection::ExportAllSlots)) {
    return false;
  }
  if (!bus_.registerService(QString::fromLatin1(pointerservice::busName))) {
    return false;
  }
  settle();
  return true;
}

// Takes the same authorization path as Open, then only tests whether this process may write to the
// uinput path. No device is made, so a granted call leaves nothing held.
void PointerService::Check() {
  setDelayedReply(true);
  authorize(message(), [this](const Caller& caller) {
    const QDBusMessage& call = caller.call;
    if (::access(uinputPath_.c_str(), W_OK) != 0) {
      bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::noUinputError),
                                      QString::fromStdString(uinputPath_) + QStringLiteral(": ") +
                                          QString::fromLocal8Bit(std::strerror(errno))));
      return;
    }
    bus_.send(call.createReply());
  });
}

QDBusUnixFileDescriptor PointerService::Open(uint kind, int x, int y, int width, int height) {
  setDelayedReply(true);
  // A copy, since the context's message belongs to the current call, while the answer is sent
  // after polkit has replied.
  const QDBusMessage call = message();
  // Both origin limits are inclusive. The farthest right or bottom edge is 1048576 + 65536 =
  // 1114112, so the sums of origin and size stay far inside an int.
  if (kind > 1 || width <= 0 || height <= 0 || width > maxSpan || height > maxSpan || !withinOrigin(x) ||
      !withinOrigin(y)) {
    bus_.send(call.createErrorReply(QDBusError::InvalidArgs,
                                    QStringLiteral("kind is 0 or 1; the rectangle is not empty and within bounds")));
    return {};
  }
  const auto deviceKind = kind == 0 ? UinputDevice::Kind::relative : UinputDevice::Kind::absolute;
  const Rect layout{double(x), double(y), double(width), double(height)};
  authorize(call, [this, deviceKind, layout](const Caller& granted) { open(granted, deviceKind, layout); });
  return {};
}

QDBusUnixFileDescriptor PointerService::WatchEscape() {
  setDelayedReply(true);
  authorize(message(), [this](const Caller& granted) { watchEscape(granted); });
  return {};
}

// Runs granted only when each check has passed; otherwise refuse sends the error, so a call gets
// its reply from one side or the other. Whoever passes a continuation must answer the call on each
// of its own paths, because nothing here replies after granted returns.
void PointerService::authorize(const QDBusMessage& call, std::function<void(const Caller&)> granted) {
  const QString name = call.service();
  const auto uid = bus_.interface()->serviceUid(name);
  const auto pid = bus_.interface()->servicePid(name);
  if (!uid.isValid() || !pid.isValid()) {
    refuse(call, name, pointerservice::failedError, QStringLiteral("the caller left"));
    return;
  }
  const QString who = name + QStringLiteral(" uid ") + QString::number(uid.value());
  // Tested before logind and polkit are asked, so a call over the limit costs neither of them a
  // query. With the default limits, a fifth call from one user is refused while four of that
  // user's calls still wait for polkit.
  if (pending_ >= limits_.pending || pendingOf_[uid.value()] >= limits_.pendingPerUser) {
    refuse(call, who, pointerservice::failedError, QStringLiteral("too many calls in flight; ask again later"));
    return;
  }
  // Watched from here on, and read again once polkit has answered.
  Caller caller{call, uid.value(), pid.value(), sessions_.sessionOf(pid.value(), uid.value())};
  if (caller.session.isEmpty()) {
    refuse(call, who, pointerservice::notAuthorizedError, QStringLiteral("the caller is in no login session"));
    return;
  }
  sessions_.watch(caller.session);
  ++pending_;
  ++pendingOf_[caller.uid];
  // The call now counts as pending, so this stops the idle timer, which could otherwise fire while
  // polkit is still deciding.
  settle();
  polkit_.check(name, [this, caller = std::move(caller), who, granted = std::move(granted)](bool allowed,
                                                                                            const QString& detail) {
    // The slot is given back before the outcome is known, so refusals and grants both release it,
    // and a settle inside granted no longer counts this call.
    --pending_;
    if (--pendingOf_[caller.uid] == 0) {
      pendingOf_.erase(caller.uid);
    }
    if (!allowed) {
      refuse(caller.call, who, pointerservice::notAuthorizedError, detail);
    } else if (!sessions_.active(caller.session)) {
      refuse(caller.call, who, pointerservice::notAuthorizedError,
             QStringLiteral("the caller's session is no longer the active one at its seat"));
    } else {
      granted(caller);
    }
    // Needed for the refused calls: they hold nothing, so the countdown stopped above has to start
    // again.
    settle();
  });
}

// The budget limits the log only; the error reply goes out each time. With 25 refusals inside one
// window, 20 are logged and 5 counted, and the first line of the next window reports those 5.
void PointerService::refuse(const QDBusMessage& call, const QString& who, const char* error, const QString& detail) {
  if (refusals_.take(LogBudget::Clock::now())) {
    auto line = qInfo().noquote();
    if (refusals_.skipped() > 0) {
      line << "(" << refusals_.skipped() << "refusals not logged before)";
    }
    line << "refused" << call.member() << "from" << who << ":" << detail;
  }
  bus_.send(call.createErrorReply(QString::fromLatin1(error), detail));
}

void PointerService::open(const Caller& caller, UinputDevice::Kind kind, Rect layout) {
  const QDBusMessage& call = caller.call;
  // The kind is part of the key, so one caller can hold a relative and an absolute device side by
  // side.
  const Key key{call.service(), kind};
  if (auto old = channels_.find(key); old != channels_.end()) {
    remove(old->second);  // asked again, with a new layout: this one replaces it
  }
  // Counted after the old device has gone, so a caller at the limit can still replace its own:
  // with four in the session, removing one leaves three and the new one fits. If a later step
  // fails, the old device does not come back.
  if (channels_.size() >= limits_.devices || devicesIn(caller.session) >= limits_.devicesPerSession) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("too many pointer devices")));
    return;
  }
  UinputDevice device = makeDevice_(kind, layout);
  if (!device.open()) {
    // Saved at once, because building the reply's strings may overwrite errno.
    const int error = errno;
    const bool absent = error == ENOENT || error == ENODEV || error == ENXIO;
    bus_.send(call.createErrorReply(
        QString::fromLatin1(absent ? pointerservice::noUinputError : pointerservice::failedError),
        QString::fromStdString(uinputPath_) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))));
    return;
  }
  int pair[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries, which the channel relies on: one receive yields one
  // frame. The flags apply to both ends, so the caller's end is non-blocking too.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("no socket: ") + QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  // Built for both kinds, but it matters only for an absolute device, since the filter lets no
  // EV_ABS event into a relative one.
  const PointerFrameFilter::Span span{UinputDevice::absoluteAxis(layout.minX(), layout.maxX()),
                                      UinputDevice::absoluteAxis(layout.minY(), layout.maxY())};
  auto* channel = new PointerDeviceChannel(kind, std::move(device), pair[0], caller.session, span);
  channels_[key] = channel;
  connect(channel, &PointerDeviceChannel::closed, this, [this, channel] { remove(channel); });
  // The reply holds its own duplicate; ours goes at once.
  bus_.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pair[1]))));
  ::close(pair[1]);
  qInfo().noquote() << "made the" << kindName(kind) << "pointer for" << call.service() << "uid" << caller.uid << "pid"
                    << caller.pid << "session" << caller.session;
  settle();
}

// Holds at most one watch per bus name: a second request replaces the first before the limits are
// counted. If that was the only watch, removeWatch also closes the keyboards, and they are opened
// again below.
void PointerService::watchEscape(const Caller& caller) {
  const QDBusMessage& call = caller.call;
  if (auto old = watches_.find(call.service()); old != watches_.end()) {
    removeWatch(old->second);
  }
  const auto inSession = std::ranges::count_if(
      watches_, [&](const auto& entry) { return entry.second->session() == caller.session; });
  if (watches_.size() >= limits_.watches || std::size_t(inSession) >= limits_.watchesPerSession) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("too many Escape watches")));
    return;
  }
  // One monitor serves all the watches, so only the first of them registers it. When that yields
  // no token, keyToken_ stays empty and the next request tries again.
  if (!keyToken_) {
    // Only presses reach us (no releases, no repeats): Escape's alone are kept.
    keyToken_ = keys_->addMonitor([this](GlobalKeyMonitor::Key key) {
      if (key == GlobalKeyMonitor::Key::escape) {
        escapePressed();
      }
    });
  }
  if (!keyToken_) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::noKeyboardError),
                                    QStringLiteral("the pointer service can read no keyboard")));
    return;
  }
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    bus_.send(call.createErrorReply(QString::fromLatin1(pointerservice::failedError),
                                    QStringLiteral("no socket: ") + QString::fromLocal8Bit(std::strerror(errno))));
    // A null pointer matches no entry, so this runs only the clean-up at the end of removeWatch,
    // and the monitor stays if another caller still watches.
    removeWatch(nullptr);  // the keyboards, opened for this one, close again
    return;
  }
  auto* watch = new EscapeWatchChannel(pair[0], caller.session);
  watches_[call.service()] = watch;
  connect(watch, &EscapeWatchChannel::closed, this, [this, watch] { removeWatch(watch); });
  bus_.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pair[1]))));
  ::close(pair[1]);
  qInfo().noquote() << "watching Escape for" << call.service() << "uid" << caller.uid << "pid" << caller.pid
                    << "session" << caller.session;
  settle();
}

// logind is asked at the press itself, once per session: a switch away
// whose signal has not reached us yet must not let the press through.
void PointerService::escapePressed() {
  std::vector<EscapeWatchChannel*> watches;
  for (const auto& [name, watch] : watches_) {
    watches.push_back(watch);
  }
  std::map<QString, bool> active;
  for (auto* watch : watches) {
    // The first watcher of a session inserts the entry and fills it in; the later ones reuse the
    // answer. Three watchers in two sessions cost two queries.
    auto [state, fresh] = active.try_emplace(watch->session(), false);
    if (fresh) {
      state->second = sessions_.active(watch->session());
    }
    if (state->second) {
      watch->notify();  // a failed one leaves the map, but is deleted later: the list stays valid
    }
  }
}

// Keyboards are read only while someone watches.
void PointerService::removeWatch(EscapeWatchChannel* watch) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->second == watch) {
      qInfo().noquote() << "stopped watching Escape for" << it->first;
      watches_.erase(it);
      // The call can come from the watch's own closed signal, so the object must survive until
      // control is back in the event loop. Disconnecting keeps a repeated signal from coming back
      // here.
      watch->disconnect(this);
      watch->deleteLater();
      break;
    }
  }
  if (watches_.empty() && keyToken_) {
    keys_->removeMonitor(*keyToken_);
    keyToken_.reset();
  }
  settle();
}

std::size_t PointerService::devicesIn(const QString& session) const {
  return std::size_t(std::ranges::count_if(channels_, [&](const auto& entry) { return entry.second->session() == session; }));
}

// Finds the entry by pointer, not by key, so a channel already replaced under the same key cannot
// take its successor out of the map.
void PointerService::remove(PointerDeviceChannel* channel) {
  for (auto it = channels_.begin(); it != channels_.end(); ++it) {
    if (it->second == channel) {
      qInfo().noquote() << "removed the" << kindName(channel->kind()) << "pointer of" << it->first.first;
      channels_.erase(it);
      channel->disconnect(this);
      // Deferred because the channel may be the one emitting closed further up the stack.
      channel->deleteLater();
      break;
    }
  }
  settle();
}

namespace {

// What `held` has for `session`, taken out first: removing changes the map.
template <class Map>
auto inSession(const Map& held, const QString& session) {
  std::vector<typename Map::mapped_type> found;
  for (const auto& [key, value] : held) {
    if (value->session() == session) {
      found.push_back(value);
    }
  }
  return found;
}

}  // namespace

// Reached when logind reports the session inactive or removed. Other sessions keep their devices
// and watches.
void PointerService::endSession(const QString& session) {
  for (auto* channel : inSession(channels_, session)) {
    remove(channel);
  }
  for (auto* watch : inSession(watches_, session)) {
    removeWatch(watch);
  }
}

// Starting a running timer restarts it, so the delay is measured from the latest call that found
// nothing held. If the last device goes while one call waits for polkit, pending_ is 1 and the
// timer stays stopped.
void PointerService::settle() {
  if (channels_.empty() && watches_.empty() && pending_ == 0) {
    idle_.start();
  } else {
    idle_.stop();
  }
}

}  // namespace tavrin
