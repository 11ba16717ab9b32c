/*
 * Decides whether this process may post input through a uinput node, first by a permission test on
 * the node itself and otherwise by an asynchronous question to a service. check() returns what is
 * known now and, once the retry time has come, sends a question whose callback stores the answer
 * for later checks. Object and callback share one heap state, which holds the last answer, the
 * retry times and the change handler. waitForAnswer() builds on check() and runs a local event
 * loop until the first answer or a timeout.
 */
#include "platform/uinput/UinputInputTrust.h"

#include "platform/uinput/LogindSessionActivation.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace tavrin {

// On false, errno tells why the node can't be written, and check() reads it.
bool uinputWritable(const std::string& path) {
  // The effective ids decide an open(); AT_EACCESS asks with those.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

struct UinputInputTrust::Asking {
  // Empty until the first answer arrives, which check() reports as still asking.
  std::optional<Answer> last;
  Clock clock;
  // Not before this is the service asked again after a refusal.
  std::chrono::steady_clock::time_point nextAsk{};
  // Zero after a grant, so the next check asks again without delay.
  std::chrono::seconds retry{0};
  // Asked for while a question was out: its answer is older than the news.
  bool askAgain = false;
  bool inFlight = false;
  bool inCheck = false;  // an answer given at once is check()'s own
  bool gone = false;
  std::function<void()> changed;
};

namespace {

// Two grants are equal; two refusals are equal only when kind and detail both match, so a new
// detail alone counts as a change.
bool sameAnswer(const UinputInputTrust::Answer& a, const UinputInputTrust::Answer& b) {
  if (a.has_value() != b.has_value()) return false;
  return a.has_value() || (a.error().kind == b.error().kind && a.error().detail == b.error().detail);
}

}  // namespace

UinputInputTrust::UinputInputTrust(std::string path, ServiceCheck service, Clock clock)
    : path_(std::move(path)),
      service_(service ? std::move(service)
                       : ServiceCheck([](std::function<void(Answer)> then) {
                           PointerServiceClient().check(std::move(then));
                         })),
      asking_(std::make_shared<Asking>()) {
  asking_->clock = std::move(clock);
}

// A callback still on its way keeps the shared state alive. Clearing the handler here stops it
// from calling into an owner that no longer exists.
UinputInputTrust::~UinputInputTrust() {
  asking_->gone = true;
  asking_->changed = nullptr;
}

void UinputInputTrust::setChangeHandler(std::function<void()> changed) { asking_->changed = std::move(changed); }

// Sends nothing itself: the next check() does. With a question out, the callback would overwrite
// nextAsk, so askAgain makes it clear the wait instead.
void UinputInputTrust::askAgainSoon() {
  asking_->nextAsk = {};
  asking_->retry = std::chrono::seconds(0);
  asking_->askAgain = asking_->inFlight;
}

void UinputInputTrust::followSessionActivation(QDBusConnection systemBus) {
  sessionActivation_ = std::make_unique<LogindSessionActivation>(std::move(systemBus), [this] { askAgainSoon(); });
}

std::string UinputInputTrust::reason(const PointerServiceClient::Refusal& refusal, const std::string& path) {
  using Kind = PointerServiceClient::Refusal::Kind;
  const QString device = QString::fromStdString(path);
  const QString detail = QString::fromStdString(refusal.detail);
  QString text;
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // kind added later.
  switch (refusal.kind) {
    case Kind::notAuthorized:
      text = QCoreApplication::translate(
          "UinputInputTrust",
          "The pointer service refused: it makes a pointer only for the user logged in at the seat, in the session "
          "on screen. Log in at the seat itself (not over SSH or from a session in the background), or switch to "
          "your session.");
      break;
    case Kind::missing:
      text = QCoreApplication::translate(
                 "UinputInputTrust",
                 "This user may not write to %1 and the pointer service is not installed. Install the package "
                 "(tavrin-receiver) again: its pointer service makes the receiver's pointer devices.")
                 .arg(device);
      break;
    case Kind::noUinput:
      text = QCoreApplication::translate("UinputInputTrust",
                                         "%1 is missing: the uinput kernel module is not loaded. Run \"sudo modprobe "
                                         "uinput\"; the package loads it at every start from then on.")
                 .arg(device);
      break;
    case Kind::noBus:
      text = QCoreApplication::translate(
                 "UinputInputTrust",
                 "This user may not write to %1 and the system bus, where the pointer service answers, cannot be "
                 "reached (%2). Start the receiver in your desktop session.")
                 .arg(device, detail);
      break;
    case Kind::noKeyboard:  // only a watch of Escape is refused so
    case Kind::failed:
      text = QCoreApplication::translate("UinputInputTrust",
                                         "The pointer service failed: %1. Try again; if it keeps failing, "
                                         "\"journalctl -u tavrin-pointer-service\" says why.")
                 .arg(detail);
      break;
  }
  return text.toStdString();
}

InputTrust::Check UinputInputTrust::fromAnswer(const Answer& answer) const {
  if (answer) {
    return {true, {}};
  }
  return {false, reason(answer.error(), path_)};
}

InputTrust::Check UinputInputTrust::check() {
  if (uinputWritable(path_)) {
    return {true, {}};
  }
  // errno still comes from the access test above; a call placed in between could overwrite it.
  if (errno == ENOENT) {
    return {false, reason({PointerServiceClient::Refusal::Kind::noUinput, {}}, path_)};
  }
  // One question at a time; an answer already heard serves while the next
  // is on its way, so a grant taken away shows at the next check after it.
  if (!asking_->inFlight && asking_->clock() >= asking_->nextAsk) {
    asking_->inFlight = true;
    // An answer given inside service_() reaches the caller through check()'s return value, so the
    // change handler is not run for it.
    asking_->inCheck = true;
    service_([asking = asking_](Answer answer) {
      asking->inFlight = false;
      const bool changed = !asking->last || !sameAnswer(*asking->last, answer);
      if (answer) {
        asking->retry = std::chrono::seconds(0);
      } else {
        // A new refusal waits 1 s; the same one repeated waits 2, 4, 8, 16, 32 and then 60 s,
        // since 64 is capped. The inner max lifts a retry that askAgainSoon() set to zero back to
        // 1 s.
        asking->retry = changed ? firstRetry : std::min(std::max(asking->retry * 2, firstRetry), longestRetry);
      }
      asking->nextAsk = asking->askAgain ? std::chrono::steady_clock::time_point{} : asking->clock() + asking->retry;
      asking->askAgain = false;
      // Stored before the handler runs, so a check() made from the handler already sees this
      // answer.
      asking->last = std::move(answer);
      if (changed && !asking->inCheck && !asking->gone && asking->changed) {
        asking->changed();
      }
    });
    asking_->inCheck = false;
  }
  if (!asking_->last) {
    return {false, QCoreApplication::translate("UinputInputTrust", askingReason).toStdString()};
  }
  return fromAnswer(*asking_->last);
}

InputTrust::Check UinputInputTrust::waitForAnswer(std::chrono::milliseconds bound) {
  Check answer = check();
  // Without an answer or a question out, the node itself decided the result, so there is nothing
  // to wait for.
  if (asking_->last || !asking_->inFlight) {
    return answer;
  }
  QEventLoop loop;
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  auto previous = std::move(asking_->changed);
  // The first answer always counts as a change, so it ends the loop. It replaces the caller's
  // handler meanwhile, which therefore does not hear this answer.
  asking_->changed = [&loop] { loop.quit(); };
  if (!asking_->last) loop.exec();
  // The temporary handler refers to the local loop and must not outlive it.
  asking_->changed = std::move(previous);
  // After a timeout this is still the refusal that says the service is being asked.
  return asking_->last ? fromAnswer(*asking_->last) : answer;
}

}  // namespace tavrin
