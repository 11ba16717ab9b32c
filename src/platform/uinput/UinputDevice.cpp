#include "platform/uinput/UinputDevice.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>

namespace tavrin {

namespace {

struct EvdevFree {
  void operator()(libevdev* device) const { libevdev_free(device); }
};

// What the kernel's device will be: nothing but a pointer.
std::unique_ptr<libevdev, EvdevFree> describe(UinputDevice::Kind kind, Rect layout, const std::string& givenName) {
  std::unique_ptr<libevdev, EvdevFree> device(libevdev_new());
  if (!device) {
    return device;
  }
  const bool relative = kind == UinputDevice::Kind::relative;
  const std::string name = !givenName.empty() ? givenName
                           : relative         ? UinputDevice::relativeName
                                              : UinputDevice::absoluteName;
  libevdev_set_name(device.get(), name.c_str());
  libevdev_set_id_bustype(device.get(), BUS_VIRTUAL);
  libevdev_set_id_vendor(device.get(), 0x7476);  // "tv"
  libevdev_set_id_product(device.get(), relative ? 1 : 2);
  bool ok = true;
  // A middle button, never pressed: libinput emulates one on a device with
  // left and right alone, holding each press back (50 ms) in case the other
  // follows, while motion goes on, so a drag pressed later, further on.
  for (const unsigned button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
    ok = ok && libevdev_enable_event_code(device.get(), EV_KEY, button, nullptr) == 0;
  }
  if (relative) {
    for (const unsigned code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}) {
      ok = ok && libevdev_enable_event_code(device.get(), EV_REL, code, nullptr) == 0;
    }
  } else {
    const input_absinfo x = UinputDevice::absoluteAxis(layout.minX(), layout.maxX());
    const input_absinfo y = UinputDevice::absoluteAxis(layout.minY(), layout.maxY());
    ok = ok && libevdev_enable_event_code(device.get(), EV_ABS, ABS_X, &x) == 0 &&
         libevdev_enable_event_code(device.get(), EV_ABS, ABS_Y, &y) == 0;
  }
  if (!ok) {
    device.reset();
  }
  return device;
}

}  // namespace

UinputDevice UinputDevice::create(const std::string& path, Kind kind, Rect layout, const std::string& name) {
  const auto description = describe(kind, layout, name);
  if (!description) {
    errno = EINVAL;
    return {};
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  libevdev_uinput* device = nullptr;
  const int error = libevdev_uinput_create_from_device(description.get(), fd, &device);
  if (error != 0) {
    ::close(fd);
    errno = -error;
    return {};
  }
  return {fd, device};
}

UinputDevice::UinputDevice(UinputDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(std::exchange(other.device_, nullptr)),
      socket_(std::exchange(other.socket_, false)) {}

UinputDevice& UinputDevice::operator=(UinputDevice&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    device_ = std::exchange(other.device_, nullptr);
    socket_ = std::exchange(other.socket_, false);
  }
  return *this;
}

// One write, on the descriptor libevdev made the device with: a frame costs
// one system call, and a plain descriptor takes the same path.
bool UinputDevice::writeFrame(std::span<const input_event> events) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  std::array<input_event, frameCapacity> frame{};
  const std::size_t count = std::min(events.size(), frame.size() - 1);
  std::copy_n(events.begin(), count, frame.begin());
  frame[count] = inputEvent(EV_SYN, SYN_REPORT, 0);
  const auto bytes = static_cast<ssize_t>((count + 1) * sizeof(input_event));
  ssize_t written = 0;
  do {
    written = socket_ ? ::send(fd_, frame.data(), static_cast<std::size_t>(bytes), MSG_NOSIGNAL)
                      : ::write(fd_, frame.data(), static_cast<std::size_t>(bytes));
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && written != bytes) {
    errno = EIO;
  }
  return written == bytes;
}

void UinputDevice::reset() {
  if (device_ != nullptr) {
    libevdev_uinput_destroy(device_);  // leaves our descriptor open
    device_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  socket_ = false;
}

}  // namespace tavrin
