#pragma once

#include "platform/uinput/UinputDevice.h"
#include "pointerservice/PointerFrameFilter.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace tavrin {

// One device the pointer service made and the socket its caller writes to.
// Each message is one frame of struct input_event; what the device may not
// emit is dropped and absolute values are kept within `span`
// (PointerFrameFilter), the rest goes in with one write. An empty message
// is no frame and changes nothing. When the caller's end closes, or the
// socket fails, the device goes.
class PointerDeviceChannel final : public QObject {
  Q_OBJECT

 public:
  // Takes `device` and `socket` (our end of the pair).
  PointerDeviceChannel(UinputDevice::Kind kind, UinputDevice device, int socket, QString session,
                       PointerFrameFilter::Span span = {}, QObject* parent = nullptr);
  ~PointerDeviceChannel() override;

  UinputDevice::Kind kind() const { return kind_; }
  // The logind session the device was made for; empty when none was found.
  const QString& session() const { return session_; }

 signals:
  void closed();

 private:
  void readFrames();
  void close();

  UinputDevice::Kind kind_;
  UinputDevice device_;
  int socket_;
  QString session_;
  PointerFrameFilter::Span span_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavrin
