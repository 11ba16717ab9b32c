#pragma once

#include "platform/uinput/UinputDevice.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace tavrin {

// The receiver's side of the pointer service, on the system bus: asks it
// for a device and gets a socket that takes our frames as the device would.
// Opening blocks the poster's thread for at most `openTimeout` (the first
// call may start the service); a check never blocks its caller: it answers
// later on the caller's event loop, within `checkTimeout`.
class PointerServiceClient {
 public:
  struct Refusal {
    enum class Kind {
      notAuthorized,  // polkit said no: not the user at the active seat
      missing,        // the service is not installed
      noUinput,       // the service found no /dev/uinput
      noKeyboard,     // the service can read no keyboard
      noBus,          // no system bus to ask on
      failed,         // anything else; `detail` says what
    };
    Kind kind = Kind::failed;
    std::string detail;
  };

  static constexpr std::chrono::milliseconds openTimeout{5000};
  static constexpr std::chrono::milliseconds checkTimeout{2000};

  explicit PointerServiceClient(QDBusConnection bus = QDBusConnection::systemBus());

  // The device, a socket (non-blocking: a stalled service fails the write
  // rather than the poster's thread).
  std::expected<UinputDevice, Refusal> open(UinputDevice::Kind kind, Rect layout);
  using Answer = std::expected<void, Refusal>;
  // Whether open would be allowed: `then` runs on this thread's event loop
  // once the service answered or `checkTimeout` passed.
  void check(std::function<void(Answer)> then);

  // A watch of Escape (pointerservice::watchEscapeMethod): `then` gets
  // the socket, non-blocking, its own to close, on this thread's event loop.
  using Watch = std::expected<int, Refusal>;
  void watchEscape(std::function<void(Watch)> then);

  // True when the system bus runs the service or can start it (its
  // activation file is installed).
  static bool available(const QDBusConnection& bus = QDBusConnection::systemBus());

 private:
  void ask(const char* method, std::chrono::milliseconds timeout,
           std::function<void(std::expected<QDBusMessage, Refusal>)> answered);

  QDBusConnection bus_;
};

}  // namespace tavrin
