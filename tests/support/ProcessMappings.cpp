/*
 * Parses the kernel's smaps listing into address ranges with their VmFlags, and searches that list
 * for the range around an address.
 */
#include "support/ProcessMappings.h"

#include <fstream>
#include <sstream>

namespace tavrin::test {

std::vector<ProcessMapping> processMappings(pid_t pid) {
  std::ifstream smaps(pid == 0 ? std::string("/proc/self/smaps") : "/proc/" + std::to_string(pid) + "/smaps");
  std::vector<ProcessMapping> result;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("VmFlags:")) {
      // Cutting eight characters keeps the space after the colon, and the one added closes the
      // last flag, so has() can match whole flags.
      if (!result.empty()) result.back().flags = line.substr(8) + ' ';
      continue;
    }
    // A mapping's first line: "begin-end perms offset dev inode [path]";
    // the other lines are "Name:  value".
    const auto colon = line.find(':');
    const auto space = line.find(' ');
    // "Size:  4 kB" has its colon before its first space and is skipped; a header's first space
    // precedes the colon in its device number.
    if (space == std::string::npos || colon < space) continue;
    ProcessMapping mapping;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> mapping.begin >> dash >> mapping.end && dash == '-') result.push_back(mapping);
  }
  return result;
}

ProcessMapping mappingAt(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  for (auto& mapping : processMappings()) {
    if (mapping.begin <= wanted && wanted < mapping.end) return mapping;
  }
  return {};
}

}  // namespace tavrin::test
