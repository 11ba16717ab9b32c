#pragma once

#include <QString>

namespace tavrin {

// Who may bond through our agent: nobody while no pairing code is shown;
// while one is, the first device that asks and no other, so a stranger
// cannot bond with the computer behind the user's back (a bonded device
// can, for one, bring a HID-over-GATT keyboard along). Every new code
// opens a fresh window.
class BluezBondingWindow {
 public:
  void open() {
    open_ = true;
    device_.clear();
  }
  void close() {
    open_ = false;
    device_.clear();
  }
  // The device object's path; true when it may bond now.
  bool admit(const QString& device) {
    if (!open_) {
      return false;
    }
    if (device_.isEmpty()) {
      device_ = device;
    }
    return device_ == device;
  }

 private:
  bool open_ = false;
  QString device_;
};

}  // namespace tavrin
