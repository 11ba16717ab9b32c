#pragma once

#include "output/GlobalKeyMonitor.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct libevdev;

namespace tavrin {

// Key presses from the keyboards' evdev nodes, read through libevdev, where
// no X server gives global keys. Reads without a grab, so every application
// still gets its keys. Only the nodes this user may read are used (usually
// root or the "input" group). Keyboards plugged in later are found through
// a watch on the directory, and one that goes away is dropped.
//
// When the kernel dropped events because we read too late (SYN_DROPPED),
// libevdev reads the keys' state again: a key now down that was up counts
// as a press, so an Escape pressed in the lost events and still held stops
// control. One pressed and released within them left no trace to find.
//
// A keyboard another program grabbed (EVIOCGRAB) gives us nothing. Such a
// keyboard is found by grabbing it ourselves, which fails with EBUSY while
// another program holds it; tried when the keyboard is opened and, every
// `heldCheck`, for each keyboard that gave no event since the last check.
// Our own grab lasts two system calls, during which other readers would
// miss an event: a keyboard in use is not tried again. While every keyboard is
// held nothing is listening.
class EvdevKeyMonitor final : public GlobalKeyMonitor {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds heldCheckInterval{5000};

  // A keyboard worth reading: one with an Escape key that is not a device
  // of ours.
  static bool isKeyboard(const libevdev* device);
  // The same for an open node.
  static bool isKeyboard(int fd);
  // Whether this user may read at least one keyboard's node in `directory`.
  static bool canReadAKeyboard(const QString& directory = QStringLiteral("/dev/input"));

  explicit EvdevKeyMonitor(QString directory = QStringLiteral("/dev/input"),
                           std::chrono::milliseconds heldCheck = heldCheckInterval, QObject* parent = nullptr);
  ~EvdevKeyMonitor() override;

  // Absent when no keyboard can be read at all: there is no source of
  // global keys in this session.
  std::optional<Token> addMonitor(Handler handler) override;
  void removeMonitor(Token token) override;

  // At least one keyboard is being read and no other program holds it.
  bool isListening() const override { return listening_; }
  QStringList heldKeyboards() const override { return held_; }
  std::size_t keyboardCount() const { return devices_.size(); }

 private:
  struct EvdevFree {
    void operator()(libevdev* device) const;
  };
  struct Device {
    int fd = -1;
    std::unique_ptr<libevdev, EvdevFree> evdev;
    std::unique_ptr<QSocketNotifier> notifier;
    bool held = false;
    bool quiet = true;  // no event since the last check
  };

  // The event nodes in `directory`, by name.
  static QStringList eventNodes(const QString& directory);
  // A keyboard at `path` that this user may read, opened without blocking,
  // its notifier not made yet; none otherwise.
  static std::optional<Device> openKeyboard(const QString& path);

  void start();
  void stop();
  void rescan();
  void openDevice(const QString& path);
  void closeDevice(const QString& path);
  void readDevice(const QString& path);
  void checkHeld();
  void dispatch(Key key);
  void update();

  QString directory_;
  QFileSystemWatcher watcher_;
  QTimer heldCheck_;
  std::map<QString, Device> devices_;
  std::map<Token, Handler> handlers_;
  Token nextToken_ = 1;
  bool listening_ = false;
  QStringList held_;
};

}  // namespace tavrin
