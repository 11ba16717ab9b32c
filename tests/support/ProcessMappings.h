#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::test {

// One mapping of a process as /proc/PID/smaps lists it.
struct ProcessMapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::string flags;  // the VmFlags, each followed by a space: " rd wr lo dd "

  bool has(const std::string& flag) const { return flags.find(' ' + flag + ' ') != std::string::npos; }
};

// Every mapping of the process (0: this one).
std::vector<ProcessMapping> processMappings(pid_t pid = 0);

// The mapping holding `address` in this process; empty flags when none does.
ProcessMapping mappingAt(const void* address);

}  // namespace tavrin::test
