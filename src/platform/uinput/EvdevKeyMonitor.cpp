#include "platform/uinput/EvdevKeyMonitor.h"

#include "platform/uinput/UinputDevice.h"

#include <QDir>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tavrin {

namespace {

constexpr std::size_t bitsPerLong = sizeof(unsigned long) * CHAR_BIT;

bool hasBit(const unsigned long* bits, unsigned bit) {
  return (bits[bit / bitsPerLong] >> (bit % bitsPerLong)) & 1UL;
}

}  // namespace

bool EvdevKeyMonitor::isKeyboard(int fd) {
  std::array<unsigned long, KEY_MAX / bitsPerLong + 1> keys{};
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys.data()) < 0 || !hasBit(keys.data(), KEY_ESC)) {
    return false;
  }
  std::array<char, 256> name{};
  if (::ioctl(fd, EVIOCGNAME(name.size() - 1), name.data()) < 0) {
    return true;
  }
  return std::strncmp(name.data(), UinputDevice::namePrefix, std::strlen(UinputDevice::namePrefix)) != 0;
}

EvdevKeyMonitor::EvdevKeyMonitor(QString directory, Probe probe, QObject* parent)
    : GlobalKeyMonitor(parent), directory_(std::move(directory)), probe_(std::move(probe)) {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &EvdevKeyMonitor::rescan);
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
  updateListening();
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
  rescan();
}

void EvdevKeyMonitor::stop() {
  if (!watcher_.directories().isEmpty()) {
    watcher_.removePaths(watcher_.directories());
  }
  while (!devices_.empty()) {
    closeDevice(devices_.begin()->first);
  }
  updateListening();
}

// Opens the nodes not open yet and drops those that are gone.
void EvdevKeyMonitor::rescan() {
  const QDir directory(directory_);
  const QStringList names = directory.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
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
  updateListening();
}

void EvdevKeyMonitor::openDevice(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;  // not ours to read; a later change of its mode brings another scan
  }
  if (!probe_(fd)) {
    ::close(fd);
    return;
  }
  Device device{fd, std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)};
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
  ::close(it->second.fd);
  devices_.erase(it);
}

void EvdevKeyMonitor::readDevice(const QString& path) {
  std::array<input_event, 64> events{};
  while (true) {
    const auto it = devices_.find(path);
    if (it == devices_.end()) {
      return;  // a handler stopped the monitor
    }
    const ssize_t bytes = ::read(it->second.fd, events.data(), sizeof(events));
    if (bytes < 0 && errno == EINTR) {
      continue;
    }
    if (bytes < 0 && errno == EAGAIN) {
      return;
    }
    if (bytes <= 0) {
      // Unplugged (ENODEV) or the writer went away.
      closeDevice(path);
      updateListening();
      return;
    }
    const auto count = static_cast<std::size_t>(bytes) / sizeof(input_event);
    for (std::size_t i = 0; i < count; ++i) {
      // Value 1 is a press; 0 a release and 2 an autorepeat.
      if (events[i].type == EV_KEY && events[i].value == 1) {
        dispatch(events[i].code == KEY_ESC ? Key::escape : Key::other);
      }
    }
  }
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

void EvdevKeyMonitor::updateListening() {
  const bool listening = !handlers_.empty() && !devices_.empty();
  if (listening != listening_) {
    listening_ = listening;
    emit listeningChanged(listening);
  }
}

}  // namespace tavrin
