#pragma once

#include "output/InputTrust.h"

#include <string>

namespace tavrin {

// Input through uinput is allowed when /dev/uinput is there and this user
// may write to it. Only the file's mode and ownership are looked at, so the
// check never waits on a device.
class UinputInputTrust final : public InputTrust {
 public:
  // Installed by the package: gives the user at the active seat access.
  static constexpr const char* udevRule = "/usr/lib/udev/rules.d/70-tavrin-uinput.rules";

  explicit UinputInputTrust(std::string path = "/dev/uinput");

  Check check() override;

 private:
  std::string path_;
};

// True when `path` exists and this process may write to it.
bool uinputWritable(const std::string& path = "/dev/uinput");

}  // namespace tavrin
