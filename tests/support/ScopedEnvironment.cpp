/*
 * Sets or unsets one environment variable and undoes that on destruction, keeping a variable that
 * was unset apart from one that was empty.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>
#include <utility>

namespace tavrin::test {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied into a string before assign(), because setenv may invalidate the pointer getenv
  // returned.
  if (const char* old = std::getenv(name_.c_str())) {
    previous_ = old;
  }
  assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  assign(name_, previous_);
}

}  // namespace tavrin::test
