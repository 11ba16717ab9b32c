// The shared pointer platform contract against the uinput platform, its
// devices replaced by pipes that the test reads as a device's reader would.
#include "platform/PointerPlatformContract.h"
#include "platform/uinput/UinputPointerPlatform.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using test::DesktopInput;
using Kind = UinputDevice::Kind;

// Runs the shared contract against the real UinputPointerPlatform with a pipe in place of each
// device: the factory keeps the read end by kind, and the events written are later decoded into
// the contract's DesktopInput.
class UinputBackendUnderTest final : public test::PointerBackendUnderTest {
 public:
  UinputBackendUnderTest()
      : platform_({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}, [this](Kind kind, Rect) {
          std::array<int, 2> fds{};
          if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return UinputDevice();
          readEnds_[kind] = fds[0];
          return UinputDevice(fds[1]);
        }) {}

  ~UinputBackendUnderTest() override {
    for (auto& [kind, fd] : readEnds_) ::close(fd);
  }

  PointerPlatform& platform() override { return platform_; }

  // Writes are done when a post returns: the pipes hold everything.
  std::vector<DesktopInput> receivedThroughRightRelease() override {
    std::vector<DesktopInput> inputs;
    // Order is kept within one device only: everything from the relative device comes before
    // anything from the absolute one, whichever was posted first.
    for (const Kind kind : {Kind::relative, Kind::absolute}) {
      if (!readEnds_.contains(kind)) continue;
      input_event event{};
      // The read ends are non-blocking, so an emptied pipe fails the read and ends the loop
      // instead of hanging. Reading consumes the events, so a second call returns only newer ones.
      while (::read(readEnds_[kind], &event, sizeof event) == ssize_t(sizeof event)) {
        // A scroll of 20 pixels arrives as REL_WHEEL_HI_RES 120 and REL_WHEEL 1; only the second
        // is taken, giving one wheel input of 1.
        if (event.type == EV_REL && event.code == REL_WHEEL) {
          inputs.push_back({DesktopInput::Kind::wheel, MouseButton::left, event.value});
        } else if (event.type == EV_KEY && (event.code == BTN_LEFT || event.code == BTN_RIGHT)) {
          inputs.push_back({event.value != 0 ? DesktopInput::Kind::press : DesktopInput::Kind::release,
                            event.code == BTN_RIGHT ? MouseButton::right : MouseButton::left});
        }
      }
    }
    return inputs;
  }

 private:
  // Declared before platform_, so the map already exists if the platform's constructor calls the
  // factory.
  std::map<Kind, int> readEnds_;
  UinputPointerPlatform platform_;
};

using test::PointerPlatformContract;

INSTANTIATE_TEST_SUITE_P(Uinput, PointerPlatformContract,
                         ::testing::Values(test::PointerBackendFactory{
                             "uinput", [] { return std::make_unique<UinputBackendUnderTest>(); }}),
                         test::pointerBackendName);

}  // namespace
}  // namespace tavrin
