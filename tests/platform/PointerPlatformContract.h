#pragma once

#include "output/MouseEventType.h"
#include "output/PointerPlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::test {

// What reached the desktop, in one vocabulary for every backend: a button
// going down or up, or wheel notches (positive: up, away from the user).
struct DesktopInput {
  enum class Kind { press, release, wheel };
  Kind kind;
  MouseButton button = MouseButton::left;
  int notches = 0;
  friend bool operator==(const DesktopInput&, const DesktopInput&) = default;
};

void PrintTo(const DesktopInput& input, std::ostream* out);

// One pointer platform under test, with a way to see what its desktop got.
class PointerBackendUnderTest {
 public:
  virtual ~PointerBackendUnderTest() = default;
  // Made as its backend makes it, ready to post.
  virtual PointerPlatform& platform() = 0;
  // What reached the desktop since the last call, up to and including the
  // next release of the right button, which the caller posted last.
  virtual std::vector<DesktopInput> receivedThroughRightRelease() = 0;
};

struct PointerBackendFactory {
  std::string name;
  std::function<std::unique_ptr<PointerBackendUnderTest>()> make;
  friend void PrintTo(const PointerBackendFactory& factory, std::ostream* out) { *out << factory.name; }
};

// The behaviour every pointer platform shares; each platform's test program
// instantiates it for its own backend.
class PointerPlatformContract : public ::testing::TestWithParam<PointerBackendFactory> {
 protected:
  void SetUp() override { backend = GetParam().make(); }
  void TearDown() override { backend.reset(); }

  std::unique_ptr<PointerBackendUnderTest> backend;
};

std::string pointerBackendName(const ::testing::TestParamInfo<PointerBackendFactory>& info);

}  // namespace tavrin::test
