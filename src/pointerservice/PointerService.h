#pragma once

#include "output/GlobalKeyMonitor.h"
#include "platform/uinput/UinputDevice.h"
#include "pointerservice/LogBudget.h"
#include "pointerservice/PolkitAuthority.h"
#include "pointerservice/SessionWatch.h"

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavrin {

class EscapeWatchChannel;
class PointerDeviceChannel;

// What one user or session may hold in the pointer service, and all
// together. Calls in flight stay well under the bus's own limit of pending
// replies (128 on Debian), so a flood is refused here, not lost there.
struct PointerServiceLimits {
  std::size_t pendingPerUser = 4;
  std::size_t pending = 64;
  // A caller has at most one of each kind: two receivers' worth.
  std::size_t devicesPerSession = 4;
  std::size_t devices = 32;
  // Escape watches: one per receiver, with room for one starting anew.
  std::size_t watchesPerSession = 2;
  std::size_t watches = 16;
};

// The pointer service on the system bus (PointerServiceInterface.h): makes
// our two pointer devices for a caller polkit allows, and hands the caller a
// socket per device instead of /dev/uinput itself, since whoever holds a
// uinput descriptor can destroy its device and set up a keyboard on it.
// Every call is checked, in this order: arguments, the caller's checks in
// flight, its logind session (none: refused), polkit, the session still
// active, then the device. The session is watched before polkit is asked,
// so a switch away while polkit thinks is not missed. The devices go when
// their socket closes or the caller's session stops being active; the
// service reports `idle` once it has had no device, no watch and no call
// for `idleAfter`.
//
// A caller may also watch Escape (WatchEscape), checked the same way: the
// service reads the seat's keyboards (`keys`, the evdev nodes by default)
// only while someone watches, and on each press of Escape asks logind
// whether each watcher's session is active now before it tells that
// watcher. Nothing is sent for any other key, for a release or a repeat,
// so a watcher learns nothing of what else is typed, nor when.
class PointerService final : public QObject, protected QDBusContext {
  Q_OBJECT
  // Must match pointerservice::interfaceName.
  Q_CLASSINFO("D-Bus Interface", "dev.local.ostrel.TavrinReceiver.Pointer1")

 public:
  // Bounds on a caller's rectangle, in pixels: far beyond any desktop, well
  // within the kernel's axis values.
  static constexpr int maxSpan = 1 << 16;
  static constexpr int maxOrigin = 1 << 20;

  using Limits = PointerServiceLimits;
  // Makes a device for a granted caller; by default through `uinputPath`.
  using DeviceMaker = std::function<UinputDevice(UinputDevice::Kind, Rect)>;

  PointerService(QDBusConnection bus, std::string uinputPath, std::chrono::milliseconds idleAfter,
                 Limits limits = {}, DeviceMaker makeDevice = {}, std::unique_ptr<GlobalKeyMonitor> keys = {},
                 QObject* parent = nullptr);
  ~PointerService() override;

  // Exports the object and takes the bus name; false when either fails.
  bool start();

 public slots:
  QDBusUnixFileDescriptor Open(uint kind, int x, int y, int width, int height);
  void Check();
  QDBusUnixFileDescriptor WatchEscape();

 signals:
  void idle();

 private:
  using Key = std::pair<QString, UinputDevice::Kind>;
  struct Caller {
    QDBusMessage call;
    uint uid = 0;
    uint pid = 0;
    QString session;
  };

  void authorize(const QDBusMessage& call, std::function<void(const Caller&)> granted);
  void refuse(const QDBusMessage& call, const QString& who, const char* error, const QString& detail);
  void open(const Caller& caller, UinputDevice::Kind kind, Rect layout);
  std::size_t devicesIn(const QString& session) const;
  void remove(PointerDeviceChannel* channel);
  void watchEscape(const Caller& caller);
  void escapePressed();
  void removeWatch(EscapeWatchChannel* watch);
  void endSession(const QString& session);
  void settle();

  QDBusConnection bus_;
  std::string uinputPath_;
  Limits limits_;
  DeviceMaker makeDevice_;
  PolkitAuthority polkit_;
  SessionWatch sessions_;
  QTimer idle_;
  LogBudget refusals_;
  std::size_t pending_ = 0;
  std::map<uint, std::size_t> pendingOf_;
  std::map<Key, PointerDeviceChannel*> channels_;
  std::unique_ptr<GlobalKeyMonitor> keys_;
  std::optional<GlobalKeyMonitor::Token> keyToken_;
  // By the caller's unique name.
  std::map<QString, EscapeWatchChannel*> watches_;
};

}  // namespace tavrin
