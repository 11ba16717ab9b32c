/*
 * Starts a child process with fork and exec, reads its output line by line and makes sure it is
 * reaped. The constructor prepares all strings, pipes and files before the fork, so the child only
 * rearranges descriptors and tries each candidate path. Afterwards running(), wait(), kill() and
 * stop() share status_: once it holds the wait status, the process id is not signalled or waited
 * for again. Output goes through pending_, which keeps bytes read beyond the line returned.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tavrin::test {

namespace {

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The result borrows from the strings, so they must stay alive and unchanged until exec. The
// closing null is the end marker execve expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Between fork and exec only async-signal-safe calls are allowed: the test
// process may already run GLib's worker threads.
[[noreturn]] void execChild(char* const* argv, char* const* envp, char* const* path, int stdinFd, int stdoutFd,
                            int stderrFd, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would come; a changed parent id
  // reveals that case.
  if (::getppid() != parent) ::_exit(127);
  ::dup2(stdinFd, 0);
  ::dup2(stdoutFd, 1);
  ::dup2(stderrFd, 2);
  // A blocked signal stays blocked across exec, so a mask inherited from the test thread could
  // keep SIGTERM from reaching the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // execve returns only on failure, so coming back here means trying the next candidate.
  for (char* const* dir = path; *dir != nullptr; ++dir) {
    ::execve(*dir, argv, envp);
  }
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  if (options.arguments.empty()) throw std::invalid_argument("no program");
  std::vector<std::string> arguments = options.arguments;
  std::vector<std::string> environment = options.environment;
  std::vector<std::string> candidates;
  if (arguments[0].find('/') != std::string::npos) {
    candidates.push_back(arguments[0]);
  } else {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin"; start becomes 9, no further
    // colon is found, end is capped at 13 and gives "/bin"; start is then 14 and the loop ends.
    while (start <= dirs.size()) {
      const auto end = std::min(dirs.find(':', start), dirs.size());
      candidates.push_back(dirs.substr(start, end - start) + "/" + arguments[0]);
      start = end + 1;
    }
  }
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  auto candidatePointers = pointers(candidates);

  // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes at 0, 1 and 2
  // lack the flag and stay open.
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) throwErrno("pipe2");
  // The whole input is written before the fork, when nobody reads yet, so anything beyond the
  // pipe's capacity would block forever.
  if (options.standardInput.size() > 4096) throw std::invalid_argument("stdin too large for the pipe");
  if (::write(input[1], options.standardInput.data(), options.standardInput.size()) !=
      static_cast<ssize_t>(options.standardInput.size())) {
    throwErrno("write");
  }
  ::close(input[1]);

  int output[2] = {-1, -1};
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (options.captureStandardOutput) {
    if (::pipe2(output, O_CLOEXEC) != 0) throwErrno("pipe2");
  }
  int errorFd = devNull;
  if (!options.standardError.empty()) {
    errorFd = ::open(options.standardError.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (errorFd < 0) throwErrno("open stderr file");
  }

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    execChild(argv.data(), envp.data(), candidatePointers.data(), input[0],
              options.captureStandardOutput ? output[1] : devNull, errorFd, parent);
  }
  // The closes below may overwrite errno.
  const int forkErrno = errno;
  ::close(input[0]);
  // While this process held a write end, readLine() would never see the end of the output.
  if (options.captureStandardOutput) ::close(output[1]);
  if (errorFd != devNull) ::close(errorFd);
  ::close(devNull);
  if (pid_ < 0) {
    errno = forkErrno;
    throwErrno("fork");
  }
  stdoutFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  stop();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered lines come before the checks for a closed pipe and the deadline, so lines already
    // read are still delivered after the child has ended.
    if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (stdoutFd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{stdoutFd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t got = ::read(stdoutFd_, buffer, sizeof buffer);
    if (got <= 0) {
      ::close(stdoutFd_);
      stdoutFd_ = -1;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // Reaping frees the process id for reuse, so the status is kept and later calls return early.
    status_ = status;
    return false;
  }
  return done == 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The child is checked before the clock, so even a zero timeout reports one that has already
  // ended.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int ChildProcess::kill(int signal) {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, signal);
    int status = 0;
    // This wait has no time limit: a signal that the child survives blocks here until it ends
    // otherwise.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  return status_.value_or(-1);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A wait that succeeds has stored the status, so SIGKILL is sent only after the grace period ran
  // out.
  if (!wait(grace)) kill(SIGKILL);
}

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& names,
                                              const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (const auto& name : names) {
    if (const char* value = std::getenv(name.c_str())) result.push_back(name + "=" + value);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

}  // namespace tavrin::test
