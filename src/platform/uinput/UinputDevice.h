#pragma once

#include "pointer/Rect.h"

#include <linux/input.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

struct libevdev_uinput;

namespace tavrin {

// One virtual input device made through /dev/uinput by libevdev, the
// socket the pointer service hands out for one, or any file descriptor
// that takes struct input_event records (a pipe in the tests).
class UinputDevice {
 public:
  enum class Kind { relative, absolute };

  static constexpr const char* relativeName = "Tavrin Receiver pointer";
  static constexpr const char* absoluteName = "Tavrin Receiver absolute pointer";
  // Every device of ours starts so; the key monitor leaves them alone.
  static constexpr const char* namePrefix = "Tavrin Receiver";

  // Makes the device through `path`; on failure the device is not open and
  // errno says why. Pointer capabilities only: a relative device has
  // REL_X/REL_Y and both wheels, an absolute one ABS_X/ABS_Y spanning
  // `layout` in global pixels; both have the left, right and middle buttons
  // and no other key. `name` replaces the kind's own name.
  static UinputDevice create(const std::string& path, Kind kind, Rect layout, const std::string& name = {});

  // An absolute device's axis over [low, high) in global pixels: whole
  // pixels from floor(low) to the last one before high.
  static input_absinfo absoluteAxis(double low, double high) {
    const int first = static_cast<int>(std::floor(low));
    return {.value = first, .minimum = first, .maximum = std::max(first, static_cast<int>(std::ceil(high)) - 1)};
  }

  // The most events a frame carries, its SYN_REPORT included.
  static constexpr std::size_t frameCapacity = 16;

  UinputDevice() = default;
  explicit UinputDevice(int fd) : fd_(fd) {}
  // A socket whose peer writes each message into a device: sent without
  // SIGPIPE, so a service that went away is a failed write.
  static UinputDevice socket(int fd) {
    UinputDevice device(fd);
    device.socket_ = true;
    return device;
  }
  UinputDevice(UinputDevice&& other) noexcept;
  UinputDevice& operator=(UinputDevice&& other) noexcept;
  ~UinputDevice() { reset(); }

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes the events and a SYN_REPORT as one frame (at most
  // frameCapacity - 1 events are taken); false (errno set) when the device
  // did not take all of it.
  bool writeFrame(std::span<const input_event> events);

  // Destroys the kernel's device (a plain file descriptor is only closed).
  void reset();

 private:
  UinputDevice(int fd, libevdev_uinput* device) : fd_(fd), device_(device) {}

  int fd_ = -1;
  libevdev_uinput* device_ = nullptr;
  bool socket_ = false;
};

inline input_event inputEvent(unsigned short type, unsigned short code, int value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

}  // namespace tavrin
