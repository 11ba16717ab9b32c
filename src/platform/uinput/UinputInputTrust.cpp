/*
 * Asks the kernel on each check whether the uinput node can be written, without opening it, and
 * turns a refusal into advice picked by errno.
 */
#include "platform/uinput/UinputInputTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

bool uinputWritable(const std::string& path) {
  // The effective ids decide an open(); AT_EACCESS asks with those.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

UinputInputTrust::UinputInputTrust(std::string path) : path_(std::move(path)) {}

InputTrust::Check UinputInputTrust::check() {
  if (uinputWritable(path_)) {
    return {true, {}};
  }
  // errno is still what faccessat left inside uinputWritable; a call put in between could
  // overwrite it and pick the wrong advice.
  if (errno == ENOENT) {
    return {false, path_ + " is missing: the uinput kernel module is not loaded. Run \"sudo modprobe uinput\"; "
                           "the package loads it at every start from then on."};
  }
  // Any errno but ENOENT ends here, EACCES among them.
  return {false, "This user may not write to " + path_ + ". The package's udev rule (" + udevRule +
                     ") gives that right to the user at the active seat: log out and in again after installing "
                     "the package, or reinstall it if the rule is missing."};
}

}  // namespace tavrin
