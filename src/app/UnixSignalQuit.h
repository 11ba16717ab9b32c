#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tavrin {

// Turns SIGINT and SIGTERM into a normal quit of the Qt event loop, so the
// shutdown path (aboutToQuit) runs: a held drag is released before exit.
class UnixSignalQuit : public QObject {
  Q_OBJECT

 public:
  explicit UnixSignalQuit(QObject* parent = nullptr);
  ~UnixSignalQuit() override;

 private:
  static void onSignal(int signal);
  void drain();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavrin
