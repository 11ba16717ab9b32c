#include "platform/uinput/UinputInputTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

bool uinputWritable(const std::string& path) {
  // The effective ids decide an open(); AT_EACCESS asks with those.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

UinputInputTrust::UinputInputTrust(std::string path, ServiceCheck service)
    : path_(std::move(path)),
      service_(service ? std::move(service) : ServiceCheck([] { return PointerServiceClient().check(); })) {}

std::string UinputInputTrust::reason(const PointerServiceClient::Refusal& refusal, const std::string& path) {
  using Kind = PointerServiceClient::Refusal::Kind;
  const std::string missingModule = " is missing: the uinput kernel module is not loaded. Run \"sudo modprobe "
                                    "uinput\"; the package loads it at every start from then on.";
  switch (refusal.kind) {
    case Kind::notAuthorized:
      return "The pointer service refused: it makes a pointer only for the user logged in at the seat, in the "
             "session on screen. Log in at the seat itself (not over SSH or from a session in the background), "
             "or switch to your session.";
    case Kind::missing:
      return "This user may not write to " + path +
             " and the pointer service is not installed. Install the package (tavrin-receiver) again: its "
             "pointer service makes the receiver's pointer devices.";
    case Kind::noUinput:
      return path + missingModule;
    case Kind::noBus:
      return "This user may not write to " + path +
             " and the system bus, where the pointer service answers, cannot be reached (" + refusal.detail +
             "). Start the receiver in your desktop session.";
    case Kind::failed:
      break;
  }
  return "The pointer service failed: " + refusal.detail +
         ". Try again; if it keeps failing, \"journalctl -u tavrin-pointer-service\" says why.";
}

InputTrust::Check UinputInputTrust::check() {
  if (uinputWritable(path_)) {
    return {true, {}};
  }
  if (errno == ENOENT) {
    return {false, reason({PointerServiceClient::Refusal::Kind::noUinput, {}}, path_)};
  }
  const auto answer = service_();
  if (answer) {
    return {true, {}};
  }
  return {false, reason(answer.error(), path_)};
}

}  // namespace tavrin
