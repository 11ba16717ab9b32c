#pragma once

// A keyboard of the kernel's own, made through /dev/uinput with libevdev,
// for the checks that need a real evdev node: Escape and A, on the USB bus
// as a plugged-in keyboard would be.
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <linux/input.h>

#include <string>

namespace tavrin::test {

class VirtualKeyboard {
 public:
  explicit VirtualKeyboard(const std::string& name) {
    libevdev* description = libevdev_new();
    libevdev_set_name(description, name.c_str());
    libevdev_set_id_bustype(description, BUS_USB);
    libevdev_enable_event_code(description, EV_KEY, KEY_ESC, nullptr);
    libevdev_enable_event_code(description, EV_KEY, KEY_A, nullptr);
    if (libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_) != 0) {
      device_ = nullptr;
    }
    libevdev_free(description);
  }
  ~VirtualKeyboard() { unplug(); }
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  bool made() const { return device_ != nullptr; }
  // /dev/input/eventN; empty when not made.
  std::string node() const {
    const char* node = device_ != nullptr ? libevdev_uinput_get_devnode(device_) : nullptr;
    return node != nullptr ? node : "";
  }

  // One key event in a frame of its own: 1 a press, 0 a release.
  bool key(unsigned code, int value) {
    return device_ != nullptr && libevdev_uinput_write_event(device_, EV_KEY, code, value) == 0 &&
           libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0) == 0;
  }
  bool tap(unsigned code) { return key(code, 1) && key(code, 0); }

  void unplug() {
    if (device_ != nullptr) libevdev_uinput_destroy(device_);
    device_ = nullptr;
  }

 private:
  libevdev_uinput* device_ = nullptr;
};

}  // namespace tavrin::test
