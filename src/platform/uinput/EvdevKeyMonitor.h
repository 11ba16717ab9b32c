#pragma once

#include "output/GlobalKeyMonitor.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace tavrin {

// Key presses from the keyboards' evdev nodes, where no X server gives
// global keys. Reads without a grab, so every application still gets its
// keys. Only the nodes this user may read are used (usually root or the
// "input" group). Keyboards plugged in later are found through a watch on
// the directory, and one that goes away is dropped; nothing polls.
class EvdevKeyMonitor final : public GlobalKeyMonitor {
  Q_OBJECT

 public:
  // Whether an open node is a keyboard worth reading: one with an Escape
  // key that is not a device of ours.
  using Probe = std::function<bool(int fd)>;
  static bool isKeyboard(int fd);

  explicit EvdevKeyMonitor(QString directory = QStringLiteral("/dev/input"), Probe probe = &isKeyboard,
                           QObject* parent = nullptr);
  ~EvdevKeyMonitor() override;

  // Absent when no keyboard can be read at all: there is no source of
  // global keys in this session.
  std::optional<Token> addMonitor(Handler handler) override;
  void removeMonitor(Token token) override;

  // At least one keyboard is being read.
  bool isListening() const override { return listening_; }
  std::size_t keyboardCount() const { return devices_.size(); }

 private:
  struct Device {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
  };

  void start();
  void stop();
  void rescan();
  void openDevice(const QString& path);
  void closeDevice(const QString& path);
  void readDevice(const QString& path);
  void dispatch(Key key);
  void updateListening();

  QString directory_;
  Probe probe_;
  QFileSystemWatcher watcher_;
  std::map<QString, Device> devices_;
  std::map<Token, Handler> handlers_;
  Token nextToken_ = 1;
  bool listening_ = false;
};

}  // namespace tavrin
