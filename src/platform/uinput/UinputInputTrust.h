#pragma once

#include "output/InputTrust.h"
#include "platform/uinput/PointerServiceClient.h"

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
class UinputInputTrust final : public InputTrust {
 public:
  using Answer = PointerServiceClient::Answer;
  // Asks the service; `then` runs later on the caller's thread (or at once).
  using ServiceCheck = std::function<void(std::function<void(Answer)> then)>;

  static constexpr const char* askingReason =
      "Asking the pointer service whether this user may have a pointer.";

  // `service` asks the pointer service; the system bus's by default.
  explicit UinputInputTrust(std::string path = "/dev/uinput", ServiceCheck service = {});
  ~UinputInputTrust() override;

  Check check() override;
  void setChangeHandler(std::function<void()> changed) override;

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
};

// True when `path` exists and this process may write to it.
bool uinputWritable(const std::string& path = "/dev/uinput");

}  // namespace tavrin
