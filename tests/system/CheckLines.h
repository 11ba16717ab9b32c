#pragma once

// The checks that run inside the virtual machine print one line each,
// "PASS name [detail]" or "FAIL name detail", which the host reads back.
#include "system/EvdevNode.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::test {

// Failed checks so far, in this process.
inline int failures = 0;

inline void check(const std::string& name, bool ok, const std::string& detail = {}) {
  std::cout << (ok ? "PASS " : "FAIL ") << name << (detail.empty() ? "" : " " + detail) << std::endl;
  failures += ok ? 0 : 1;
}

inline std::string show(const std::vector<EvdevEvent>& events) {
  std::ostringstream out;
  for (const auto& e : events) out << "(" << e.type << "," << e.code << "," << e.value << ")";
  return out.str().empty() ? "(none)" : out.str();
}

}  // namespace tavrin::test
