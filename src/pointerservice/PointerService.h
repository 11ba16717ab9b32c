#pragma once

#include "platform/uinput/UinputDevice.h"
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
#include <string>
#include <utility>

namespace tavrin {

class PointerDeviceChannel;

// The pointer service on the system bus (PointerServiceInterface.h): makes
// our two pointer devices for a caller polkit allows, and hands the caller a
// socket per device instead of /dev/uinput itself, since whoever holds a
// uinput descriptor can destroy its device and set up a keyboard on it.
// Every call is checked, in this order: arguments, polkit, then the device.
// The devices go when their socket closes or the caller's session stops
// being active; the service reports `idle` once it has had no device and
// no call for `idleAfter`.
class PointerService final : public QObject, protected QDBusContext {
  Q_OBJECT
  // Must match pointerservice::interfaceName.
  Q_CLASSINFO("D-Bus Interface", "dev.local.ostrel.TavrinReceiver.Pointer1")

 public:
  // Bounds on a caller's rectangle, in pixels: far beyond any desktop, well
  // within the kernel's axis values.
  static constexpr int maxSpan = 1 << 16;
  static constexpr int maxOrigin = 1 << 20;
  // Devices over all callers; a caller has at most one of each kind.
  static constexpr std::size_t maxDevices = 32;

  PointerService(QDBusConnection bus, std::string uinputPath, std::chrono::milliseconds idleAfter,
                 QObject* parent = nullptr);
  ~PointerService() override;

  // Exports the object and takes the bus name; false when either fails.
  bool start();

 public slots:
  QDBusUnixFileDescriptor Open(uint kind, int x, int y, int width, int height);
  void Check();

 signals:
  void idle();

 private:
  using Key = std::pair<QString, UinputDevice::Kind>;

  void authorize(const QDBusMessage& call, std::function<void(const QDBusMessage&)> granted);
  void open(const QDBusMessage& call, UinputDevice::Kind kind, Rect layout);
  void remove(PointerDeviceChannel* channel);
  void endSession(const QString& session);
  void settle();

  QDBusConnection bus_;
  std::string uinputPath_;
  PolkitAuthority polkit_;
  SessionWatch sessions_;
  QTimer idle_;
  int pending_ = 0;
  std::map<Key, PointerDeviceChannel*> channels_;
};

}  // namespace tavrin
