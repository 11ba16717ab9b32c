#pragma once

#include <QString>
#include <QTextStream>

#include <chrono>

namespace tavrin::watchtool {

// One line per step on standard output, led by the monotonic clock in
// seconds so that a test can line the steps up with what it observed.
class StepLog {
 public:
  void line(const QString& text) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(now).count();
    out_ << QString::number(seconds, 'f', 6) << ' ' << text << Qt::endl;
  }
  void failure(const QString& text) { line("FAILED " + text); }

 private:
  QTextStream out_{stdout};
};

}  // namespace tavrin::watchtool
