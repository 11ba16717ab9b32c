#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tavrin {

// The receiver belongs to a desktop user's session. Run as root, every
// parser facing the radio would run with full rights, and a root shell is
// not a desktop session anyway; so root is refused unless --allow-root says
// it is meant.
class RootGuard {
 public:
  // The exit status of a refused start (documented in --help and the README).
  static constexpr int refusedExitCode = 3;

  // Adds --allow-root to the parser; call before parser.process().
  explicit RootGuard(QCommandLineParser& parser);

  // After parser.process(): whether the receiver may start. When not, one
  // line on standard error says why and what to do.
  bool permitsStart() const;

 private:
  const QCommandLineParser& parser_;
  QCommandLineOption allowRoot_;
};

}  // namespace tavrin
