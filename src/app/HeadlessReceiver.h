#pragma once

#include "app/ReceiverGraph.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <memory>

namespace tavrin {

// The whole receiver without windows: the object graph of the desktop
// application, with status lines on standard output and simple commands
// (pair, reset, stop, quit) on standard input.
class HeadlessReceiver : public QObject {
  Q_OBJECT

 public:
  HeadlessReceiver(UserDefaults& defaults, PointerBackendChoice backend, QObject* parent = nullptr);

  void start();

 private:
  void announce(const QString& line);
  void announceInput();
  void readCommand();
  void runCommand(const QString& command);

  ReceiverGraph graph_;
  QString announcedStatus_;
  QString announcedEscape_;
  QString announcedInput_;
  bool announcedArmed_ = false;
  QTextStream out_{stdout};
  std::unique_ptr<QSocketNotifier> input_;
};

}  // namespace tavrin
