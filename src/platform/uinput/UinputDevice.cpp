#include "platform/uinput/UinputDevice.h"

#include <linux/uinput.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavrin {

namespace {

bool enable(int fd, unsigned long request, int code) {
  return ::ioctl(fd, request, code) == 0;
}

bool setUpAxis(int fd, int code, int minimum, int maximum) {
  uinput_abs_setup setup{};
  setup.code = static_cast<__u16>(code);
  setup.absinfo.minimum = minimum;
  setup.absinfo.maximum = maximum;
  return enable(fd, UI_SET_ABSBIT, code) && ::ioctl(fd, UI_ABS_SETUP, &setup) == 0;
}

bool describe(int fd, UinputDevice::Kind kind, Rect layout, const std::string& givenName) {
  // A middle button, never pressed: libinput emulates one on a device with
  // left and right alone, holding each press back (50 ms) in case the other
  // follows, while motion goes on, so a drag pressed later, further on.
  bool ok = enable(fd, UI_SET_EVBIT, EV_KEY) && enable(fd, UI_SET_KEYBIT, BTN_LEFT) &&
            enable(fd, UI_SET_KEYBIT, BTN_RIGHT) && enable(fd, UI_SET_KEYBIT, BTN_MIDDLE);
  if (kind == UinputDevice::Kind::relative) {
    ok = ok && enable(fd, UI_SET_EVBIT, EV_REL);
    for (const int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}) {
      ok = ok && enable(fd, UI_SET_RELBIT, code);
    }
  } else {
    const int left = static_cast<int>(std::floor(layout.minX()));
    const int top = static_cast<int>(std::floor(layout.minY()));
    const int right = std::max(left, static_cast<int>(std::ceil(layout.maxX())) - 1);
    const int bottom = std::max(top, static_cast<int>(std::ceil(layout.maxY())) - 1);
    ok = ok && enable(fd, UI_SET_EVBIT, EV_ABS) && setUpAxis(fd, ABS_X, left, right) &&
         setUpAxis(fd, ABS_Y, top, bottom);
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x7476;  // "tv"
  setup.id.product = kind == UinputDevice::Kind::relative ? 1 : 2;
  const std::string name = !givenName.empty()                        ? givenName
                           : kind == UinputDevice::Kind::relative ? UinputDevice::relativeName
                                                                  : UinputDevice::absoluteName;
  std::strncpy(setup.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
  return ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
}

}  // namespace

int UinputDevice::create(const std::string& path, Kind kind, Rect layout, const std::string& name) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  if (!describe(fd, kind, layout, name)) {
    const int error = errno;
    ::close(fd);
    return -(error != 0 ? error : EIO);
  }
  return fd;
}

UinputDevice& UinputDevice::operator=(UinputDevice&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

bool UinputDevice::writeFrame(std::span<const input_event> events) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // One write: the frame reaches readers whole.
  std::array<input_event, 8> frame{};
  const std::size_t count = std::min(events.size(), frame.size() - 1);
  std::copy_n(events.begin(), count, frame.begin());
  frame[count] = inputEvent(EV_SYN, SYN_REPORT, 0);
  const auto bytes = static_cast<ssize_t>((count + 1) * sizeof(input_event));
  ssize_t written = 0;
  do {
    written = ::write(fd_, frame.data(), static_cast<std::size_t>(bytes));
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && written != bytes) {
    errno = EIO;
  }
  return written == bytes;
}

void UinputDevice::reset() {
  if (fd_ >= 0) {
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tavrin
