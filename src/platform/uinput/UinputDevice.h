#pragma once

#include "pointer/Rect.h"

#include <linux/input.h>

#include <span>
#include <string>

namespace tavrin {

// One virtual input device made through /dev/uinput, or any file descriptor
// that takes struct input_event records (a pipe in the tests).
class UinputDevice {
 public:
  enum class Kind { relative, absolute };

  static constexpr const char* relativeName = "Tavrin Receiver pointer";
  static constexpr const char* absoluteName = "Tavrin Receiver absolute pointer";
  // Every device of ours starts so; the key monitor leaves them alone.
  static constexpr const char* namePrefix = "Tavrin Receiver";

  // Creates the device at `path`; the file descriptor, or -errno. A
  // relative device has REL_X/REL_Y and both wheels; an absolute one has
  // ABS_X/ABS_Y spanning `layout` in global pixels, starting at 0. Both
  // have the left, right and middle buttons. `name` replaces the kind's own
  // name.
  static int create(const std::string& path, Kind kind, Rect layout, const std::string& name = {});

  UinputDevice() = default;
  explicit UinputDevice(int fd) : fd_(fd) {}
  UinputDevice(UinputDevice&& other) noexcept : fd_(other.release()) {}
  UinputDevice& operator=(UinputDevice&& other) noexcept;
  ~UinputDevice() { reset(); }

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes the events and a SYN_REPORT as one frame; false (errno set)
  // when the device did not take all of it.
  bool writeFrame(std::span<const input_event> events);

  // Destroys the kernel's device (a pipe ignores the request) and closes.
  void reset();

 private:
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  int fd_ = -1;
};

inline input_event inputEvent(unsigned short type, unsigned short code, int value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

}  // namespace tavrin
