#pragma once

// Reading a device's events back from its evdev node, for the checks and
// the benchmark that run inside the virtual machine.
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::test {

using namespace std::chrono_literals;

// The node of the input device called `name`, once udev-less devtmpfs has
// made it; waits at most `limit`.
inline std::optional<std::string> findEvdevNode(const std::string& name, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
      const auto node = entry.path().filename().string();
      if (!node.starts_with("event")) continue;
      std::ifstream file(entry.path() / "device" / "name");
      std::string found;
      std::getline(file, found);
      if (found == name && std::filesystem::exists("/dev/input/" + node)) return "/dev/input/" + node;
    }
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

struct EvdevEvent {
  unsigned short type;
  unsigned short code;
  int value;
  friend bool operator==(const EvdevEvent&, const EvdevEvent&) = default;
};

class EvdevNode {
 public:
  explicit EvdevNode(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~EvdevNode() {
    if (fd_ >= 0) ::close(fd_);
  }
  EvdevNode(const EvdevNode&) = delete;
  EvdevNode& operator=(const EvdevNode&) = delete;

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The next event, waiting at most `limit` for it.
  std::optional<EvdevEvent> next(std::chrono::milliseconds limit) {
    input_event event{};
    while (true) {
      if (::read(fd_, &event, sizeof(event)) == ssize_t(sizeof(event))) {
        return EvdevEvent{event.type, event.code, event.value};
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(limit.count())) <= 0) return std::nullopt;
    }
  }

  // The events of the next frame, its SYN_REPORT left out; empty when none
  // came within `limit`.
  std::vector<EvdevEvent> frame(std::chrono::milliseconds limit = 2000ms) {
    std::vector<EvdevEvent> events;
    while (auto event = next(limit)) {
      if (event->type == EV_SYN && event->code == SYN_REPORT) return events;
      events.push_back(*event);
    }
    return {};
  }

  // Drops whatever is queued.
  void drain() {
    input_event event{};
    while (::read(fd_, &event, sizeof(event)) == ssize_t(sizeof(event))) {
    }
  }

 private:
  int fd_;
};

// Event types and key codes a node offers, read through libevdev as
// libinput would; "?" when the node cannot be read.
inline std::string capabilities(int fd) {
  libevdev* device = nullptr;
  if (libevdev_new_from_fd(fd, &device) != 0) return "?";
  std::ostringstream out;
  for (unsigned type = 0; type <= EV_MAX; ++type) {
    if (libevdev_has_event_type(device, type)) out << "type " << type << ";";
  }
  for (unsigned code = 0; code <= KEY_MAX; ++code) {
    if (libevdev_has_event_code(device, EV_KEY, code)) out << "key " << code << ";";
  }
  libevdev_free(device);
  return out.str();
}

// What one of our pointers offers, its axes of `axisType` (EV_REL or
// EV_ABS): the middle button is declared, never pressed (libinput would
// otherwise emulate one), and there is no keyboard key.
inline std::string pointerCapabilities(int axisType) {
  return "type " + std::to_string(EV_SYN) + ";type " + std::to_string(EV_KEY) + ";type " + std::to_string(axisType) +
         ";key " + std::to_string(BTN_LEFT) + ";key " + std::to_string(BTN_RIGHT) + ";key " +
         std::to_string(BTN_MIDDLE) + ";";
}

}  // namespace tavrin::test
