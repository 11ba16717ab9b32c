#pragma once

#include "platform/bluez/BluezGattApplication.h"
#include "transport/Central.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavrin {

// Where bluetoothd's calls to our objects come in. QtDBus hands a call to
// an object in that object's own thread, and this one lives on a thread of
// its own (the command thread, which the program raises to real time): a
// command write as bluetoothd sends it (no reply wanted) to a characteristic
// with a direct write, a whole value from a connected central, is served
// there; every other call goes on, in order, to the main thread's handler.
// Nothing here touches the display, so a frozen X server stops no call.
class BluezCallRouter final : public QDBusVirtualObject {
  Q_OBJECT

 public:
  // What the main thread has published, as the command thread may read it.
  struct Route {
    QString bluetoothd;  // the unique name that may call; empty while none runs
    std::shared_ptr<const BluezGattApplication> application;
    QString advertisementPath;
    std::map<QString, Central> connected;  // device path -> its central
  };
  using Forward = std::function<void(const QDBusMessage& call)>;

  // `forward` runs on this object's thread and must hand the call on.
  explicit BluezCallRouter(Forward forward);

  void setRoute(std::shared_ptr<const Route> route);

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  QString introspect(const QString& path) const override;

 private:
  std::shared_ptr<const Route> route() const;
  bool serveDirectWrite(const Route& route, const QDBusMessage& call) const;

  Forward forward_;
  mutable std::mutex lock_;
  std::shared_ptr<const Route> route_;
};

}  // namespace tavrin
