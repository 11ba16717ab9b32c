// The shared pointer platform contract against a real X server, through
// the x11 backend's own factory.
#include "platform/PointerPlatformContract.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Probe.h"
#include "support/XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::DesktopInput;
using test::X11Probe;

// Holds a virtual X server, an observing client and the backend's platform, so that the shared
// contract sends input through one connection and checks what another client received.
class X11BackendUnderTest final : public test::PointerBackendUnderTest {
 public:
  X11BackendUnderTest() {
    xvfb_.setMonitors({{"A", 0, 0, 1440, 900, true}, {"B", 1440, 0, 1920, 1080, false}});
    probe_ = std::make_unique<X11Probe>(xvfb_.display());
    platform_ = makeX11Backend(nullptr, xvfb_.display()).makePlatform();
    // The warp gives each test the same start, a point on the primary monitor. It produces a
    // motion event itself, so the queue is emptied afterwards and the contract sees only its own
    // input.
    probe_->warp({700, 400});
    probe_->discardEvents();
  }

  PointerPlatform& platform() override { return *platform_; }

  // Buttons 1 and 3 are the left and right; a press of 4 or 5 is one notch
  // up or down.
  std::vector<DesktopInput> receivedThroughRightRelease() override {
    using Kind = X11Probe::PointerEvent::Kind;
    // The wait also ends when it times out, so a right release that never came shows up as a list
    // without it.
    const auto events = probe_->events([](const auto& received) {
      return std::ranges::any_of(received, [](const auto& e) { return e.kind == Kind::release && e.button == 3; });
    });
    std::vector<DesktopInput> inputs;
    for (const auto& e : events) {
      if (e.kind == Kind::motion) continue;
      if (e.button == 4 || e.button == 5) {
        // Each notch reaches a client as a press and a release of button 4 or 5. Counting only the
        // press keeps one notch from becoming two wheel inputs.
        if (e.kind == Kind::press) inputs.push_back({DesktopInput::Kind::wheel, MouseButton::left, e.button == 4 ? 1 : -1});
        continue;
      }
      inputs.push_back({e.kind == Kind::press ? DesktopInput::Kind::press : DesktopInput::Kind::release,
                        e.button == 3 ? MouseButton::right : MouseButton::left});
    }
    return inputs;
  }

 private:
  // Declared first and so destroyed last: the platform and the probe close their connections while
  // the server still runs.
  test::XvfbServer xvfb_;
  std::unique_ptr<X11Probe> probe_;
  std::unique_ptr<PointerPlatform> platform_;
};

using test::PointerPlatformContract;

INSTANTIATE_TEST_SUITE_P(X11, PointerPlatformContract,
                         ::testing::Values(test::PointerBackendFactory{
                             "x11", [] { return std::make_unique<X11BackendUnderTest>(); }}),
                         test::pointerBackendName);

}  // namespace
}  // namespace tavrin
