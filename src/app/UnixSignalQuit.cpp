#include "app/UnixSignalQuit.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin {

namespace {

// The handler may only write to a descriptor; the event loop reads the
// other end.
int signalPipe[2] = {-1, -1};

}  // namespace

UnixSignalQuit::UnixSignalQuit(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &UnixSignalQuit::drain);
  struct sigaction action = {};
  action.sa_handler = &UnixSignalQuit::onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

UnixSignalQuit::~UnixSignalQuit() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  notifier_.reset();
  for (int& fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void UnixSignalQuit::onSignal(int signal) {
  // The interrupted code may be about to read errno; write() must not change it.
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
  errno = savedErrno;
}

void UnixSignalQuit::drain() {
  char byte = 0;
  [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
  QCoreApplication::quit();
}

}  // namespace tavrin
