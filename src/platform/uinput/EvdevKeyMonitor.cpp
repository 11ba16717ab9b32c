#include "platform/uinput/EvdevKeyMonitor.h"

#include "platform/uinput/KeyPress.h"
#include "platform/uinput/UinputDevice.h"

#include <libevdev/libevdev.h>

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// Read at most this many events per wake-up; the notifier fires again for
// the rest, so a flooding device cannot hold the event loop.
constexpr int eventsPerWakeUp = 256;

std::optional<GlobalKeyMonitor::Key> pressed(const input_event& event) {
  switch (keyPress(event)) {
    case KeyPress::escape:
      return GlobalKeyMonitor::Key::escape;
    case KeyPress::other:
      return GlobalKeyMonitor::Key::other;
    case KeyPress::none:
      break;
  }
  return std::nullopt;
}

// Another program holds the keyboard when we cannot grab it; ours is let go
// at once.
bool heldByAnother(libevdev* device) {
  if (libevdev_grab(device, LIBEVDEV_GRAB) == -EBUSY) {
    return true;
  }
  libevdev_grab(device, LIBEVDEV_UNGRAB);
  return false;
}

}  // namespace

void EvdevKeyMonitor::EvdevFree::operator()(libevdev* device) const {
  libevdev_free(device);
}

bool EvdevKeyMonitor::isKeyboard(const libevdev* device) {
  const char* name = libevdev_get_name(device);
  return libevdev_has_event_code(device, EV_KEY, KEY_ESC) &&
         (name == nullptr || std::strncmp(name, UinputDevice::namePrefix, std::strlen(UinputDevice::namePrefix)) != 0);
}

bool EvdevKeyMonitor::isKeyboard(int fd) {
  libevdev* device = nullptr;
  if (libevdev_new_from_fd(fd, &device) != 0) {
    return false;
  }
  const bool keyboard = isKeyboard(device);
  libevdev_free(device);
  return keyboard;
}

QStringList EvdevKeyMonitor::eventNodes(const QString& directory) {
  return QDir(directory).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
}

std::optional<EvdevKeyMonitor::Device> EvdevKeyMonitor::openKeyboard(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  libevdev* opened = nullptr;
  if (libevdev_new_from_fd(fd, &opened) != 0 || !isKeyboard(opened)) {
    libevdev_free(opened);
    ::close(fd);
    return std::nullopt;
  }
  Device device;
  device.fd = fd;
  device.evdev.reset(opened);
  return device;
}

bool EvdevKeyMonitor::canReadAKeyboard(const QString& directory) {
  const QDir nodes(directory);
  for (const QString& name : eventNodes(directory)) {
    if (auto keyboard = openKeyboard(nodes.filePath(name))) {
      ::close(keyboard->fd);
      return true;
    }
  }
  return false;
}

EvdevKeyMonitor::EvdevKeyMonitor(QString directory, std::chrono::milliseconds heldCheck, QObject* parent)
    : GlobalKeyMonitor(parent), directory_(std::move(directory)) {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &EvdevKeyMonitor::rescan);
  heldCheck_.setInterval(heldCheck);
  connect(&heldCheck_, &QTimer::timeout, this, &EvdevKeyMonitor::checkHeld);
}

EvdevKeyMonitor::~EvdevKeyMonitor() {
  stop();
}

std::optional<GlobalKeyMonitor::Token> EvdevKeyMonitor::addMonitor(Handler handler) {
  if (handlers_.empty()) {
    start();
    if (devices_.empty()) {
      stop();
      return std::nullopt;
    }
  }
  const Token token = nextToken_++;
  handlers_.emplace(token, std::move(handler));
  update();
  return token;
}

void EvdevKeyMonitor::removeMonitor(Token token) {
  handlers_.erase(token);
  if (handlers_.empty()) {
    stop();
  }
}

void EvdevKeyMonitor::start() {
  watcher_.addPath(directory_);
  heldCheck_.start();
  rescan();
}

void EvdevKeyMonitor::stop() {
  heldCheck_.stop();
  if (!watcher_.directories().isEmpty()) {
    watcher_.removePaths(watcher_.directories());
  }
  while (!devices_.empty()) {
    closeDevice(devices_.begin()->first);
  }
  update();
}

// Opens the nodes not open yet and drops those that are gone.
void EvdevKeyMonitor::rescan() {
  const QDir directory(directory_);
  const QStringList names = eventNodes(directory_);
  for (auto it = devices_.begin(); it != devices_.end();) {
    const QString path = (it++)->first;
    if (!names.contains(QFileInfo(path).fileName())) {
      closeDevice(path);
    }
  }
  for (const QString& name : names) {
    const QString path = directory.filePath(name);
    if (!devices_.contains(path)) {
      openDevice(path);
    }
  }
  update();
}

void EvdevKeyMonitor::openDevice(const QString& path) {
  // Not ours to read, or no keyboard: a later change of its mode brings another scan.
  auto opened = openKeyboard(path);
  if (!opened) {
    return;
  }
  Device device = std::move(*opened);
  device.notifier = std::make_unique<QSocketNotifier>(device.fd, QSocketNotifier::Read);
  device.held = heldByAnother(device.evdev.get());
  connect(device.notifier.get(), &QSocketNotifier::activated, this, [this, path] { readDevice(path); });
  devices_.emplace(path, std::move(device));
}

void EvdevKeyMonitor::closeDevice(const QString& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) {
    return;
  }
  // Its notifier may be the one whose signal is running.
  it->second.notifier->setEnabled(false);
  it->second.notifier.release()->deleteLater();
  it->second.evdev.reset();
  ::close(it->second.fd);
  devices_.erase(it);
}

void EvdevKeyMonitor::readDevice(const QString& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) {
    return;
  }
  Device& device = it->second;
  std::vector<Key> presses;
  int status = LIBEVDEV_READ_STATUS_SUCCESS;
  for (int count = 0; count < eventsPerWakeUp; ++count) {
    input_event event{};
    status = libevdev_next_event(device.evdev.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (status == LIBEVDEV_READ_STATUS_SYNC) {
      // Events were dropped: what differs from the state read now comes
      // as events of their own, key presses among them; -EAGAIN ends it.
      while ((status = libevdev_next_event(device.evdev.get(), LIBEVDEV_READ_FLAG_SYNC, &event)) ==
             LIBEVDEV_READ_STATUS_SYNC) {
        if (const auto key = pressed(event)) {
          presses.push_back(*key);
        }
      }
    } else if (status == LIBEVDEV_READ_STATUS_SUCCESS) {
      if (const auto key = pressed(event)) {
        presses.push_back(*key);
      }
    } else if (status == -EINTR) {
      continue;
    } else {
      break;  // all read (-EAGAIN), or the device is gone
    }
    device.quiet = false;
  }
  const bool gone = status < 0 && status != -EAGAIN && status != -EINTR;
  // Events came, so nobody holds it (any more).
  const bool released = device.held && !device.quiet;
  if (released) {
    device.held = false;
  }
  if (gone) {
    closeDevice(path);  // unplugged (ENODEV)
  }
  if (gone || released) {
    update();
  }
  for (const Key key : presses) {
    dispatch(key);
  }
}

// Only a keyboard that gave nothing since the last check is tried: one
// that is in use is not held, and trying it could cost another reader an
// event.
void EvdevKeyMonitor::checkHeld() {
  for (auto& [path, device] : devices_) {
    if (device.quiet) {
      device.held = heldByAnother(device.evdev.get());
    }
    device.quiet = true;
  }
  update();
}

void EvdevKeyMonitor::dispatch(Key key) {
  // A handler may add or remove monitors: call copies.
  auto handlers = handlers_;
  for (auto& [token, handler] : handlers) {
    if (handlers_.contains(token)) {
      handler(key);
    }
  }
}

// The held keyboards first: a listener told that nothing listens any more
// can already say which keyboards are held.
void EvdevKeyMonitor::update() {
  QStringList held;
  bool readable = false;
  for (const auto& [path, device] : devices_) {
    if (device.held) {
      held << QString::fromUtf8(libevdev_get_name(device.evdev.get()));
    } else {
      readable = true;
    }
  }
  held.sort();
  held.removeDuplicates();
  if (held != held_) {
    held_ = held;
    emit heldKeyboardsChanged(held_);
  }
  const bool listening = !handlers_.empty() && readable;
  if (listening != listening_) {
    listening_ = listening;
    emit listeningChanged(listening);
  }
}

}  // namespace tavrin
