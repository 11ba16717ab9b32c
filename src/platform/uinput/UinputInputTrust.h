#pragma once

#include "output/InputTrust.h"
#include "platform/uinput/PointerServiceClient.h"

#include <functional>
#include <string>

namespace tavrin {

// Input through uinput is allowed when this user may write /dev/uinput (root,
// or a rule of the user's own), or else when the pointer service would make
// our devices for this caller. The first looks only at the file's mode and
// ownership; the second is one call to the service, which asks polkit.
class UinputInputTrust final : public InputTrust {
 public:
  using ServiceCheck = std::function<std::expected<void, PointerServiceClient::Refusal>()>;

  // `service` asks the pointer service; the system bus's by default.
  explicit UinputInputTrust(std::string path = "/dev/uinput", ServiceCheck service = {});

  Check check() override;

  // What a user can do about the service's answer.
  static std::string reason(const PointerServiceClient::Refusal& refusal, const std::string& path);

 private:
  std::string path_;
  ServiceCheck service_;
};

// True when `path` exists and this process may write to it.
bool uinputWritable(const std::string& path = "/dev/uinput");

}  // namespace tavrin
