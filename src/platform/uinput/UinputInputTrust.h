#pragma once

#include "output/InputTrust.h"
#include "platform/uinput/PointerServiceClient.h"

#include <QDBusConnection>
#include <QObject>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// Input through uinput is allowed when this user may write /dev/uinput (root,
// or a rule of the user's own), or else when the pointer service would make
// our devices for this caller. The first looks only at the file's mode and
// ownership; the second asks the service (which asks polkit) without
// waiting: check() answers from the service's last answer and asks again,
// and the change handler hears when an answer differs from the one before.
// A refusal is asked again less and less often while it stays the same
// (each ask costs the service a polkit check and a log line), at most a
// minute apart, and at once after askAgainSoon (the session became active).
class UinputInputTrust final : public InputTrust {
 public:
  using Answer = PointerServiceClient::Answer;
  // Asks the service; `then` runs later on the caller's thread (or at once).
  using ServiceCheck = std::function<void(std::function<void(Answer)> then)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::seconds firstRetry{1};
  static constexpr std::chrono::seconds longestRetry{60};

  static constexpr const char* askingReason =
      QT_TRANSLATE_NOOP("UinputInputTrust", "Asking the pointer service whether this user may have a pointer.");

  // `service` asks the pointer service; the system bus's by default.
  explicit UinputInputTrust(std::string path = "/dev/uinput", ServiceCheck service = {},
                            Clock clock = std::chrono::steady_clock::now);
  ~UinputInputTrust() override;

  Check check() override;
  void setChangeHandler(std::function<void()> changed) override;

  // The next check asks the service, whenever it last refused.
  void askAgainSoon();
  // Calls askAgainSoon whenever this process's logind session becomes active.
  void followSessionActivation(QDBusConnection systemBus);

  // For a tool without a running event loop: checks, and when the service
  // must be asked, waits for its answer for at most `bound`.
  Check waitForAnswer(std::chrono::milliseconds bound = PointerServiceClient::checkTimeout);

  // What a user can do about the service's answer.
  static std::string reason(const PointerServiceClient::Refusal& refusal, const std::string& path);

 private:
  struct Asking;

  Check fromAnswer(const Answer& answer) const;

  std::string path_;
  ServiceCheck service_;
  // Shared with an answer still on its way, which may come after we are gone.
  std::shared_ptr<Asking> asking_;
  std::unique_ptr<QObject> sessionActivation_;
};

// True when `path` exists and this process may write to it.
bool uinputWritable(const std::string& path = "/dev/uinput");

}  // namespace tavrin
