// The shared pointer platform contract against Debian's real
// xdg-desktop-portal and our backend stand-in, through the portal
// backend's own factory.
#include "platform/PointerPlatformContract.h"
#include "platform/portal/PortalBackend.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalServices.h"
#include "support/EventLoop.h"

#include <QDBusConnection>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using test::DesktopInput;
using test::runEventLoopUntil;

class PortalBackendUnderTest final : public test::PointerBackendUnderTest {
 public:
  PortalBackendUnderTest()
      : bus_(QDBusConnection::connectToBus(QString::fromStdString(services_.address()), QStringLiteral("contract"))),
        session_(bus_) {
    session_.start();
    const bool granted = runEventLoopUntil(
        [&] { return session_.state() == PortalRemoteDesktopSession::State::granted; }, std::chrono::seconds(10));
    EXPECT_TRUE(granted) << "state " << int(session_.state());
    platform_ = makePortalBackend(session_, nullptr).makePlatform();
  }

  ~PortalBackendUnderTest() override {
    platform_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("contract"));
  }

  PointerPlatform& platform() override { return *platform_; }

  // Button 272 is evdev's left, 273 its right; a discrete axis step down
  // the screen is a notch towards the user.
  std::vector<DesktopInput> receivedThroughRightRelease() override {
    std::vector<DesktopInput> inputs;
    runEventLoopUntil(
        [&] {
          const auto& calls = services_.calls();
          for (; seen_ < calls.size(); ++seen_) {
            const auto f = test::fields(calls[seen_]);
            if (f.size() == 5 && f[0] == "NotifyPointerButton") {
              inputs.push_back({f[4] == "1" ? DesktopInput::Kind::press : DesktopInput::Kind::release,
                                f[3] == "273" ? MouseButton::right : MouseButton::left});
              if (f[3] == "273" && f[4] != "1") {
                ++seen_;
                return true;
              }
            } else if (f.size() == 5 && f[0] == "NotifyPointerAxisDiscrete") {
              inputs.push_back({DesktopInput::Kind::wheel, MouseButton::left, -std::stoi(f[4])});
            }
          }
          return false;
        },
        std::chrono::seconds(5));
    return inputs;
  }

 private:
  test::PortalServices services_;
  QDBusConnection bus_;
  PortalRemoteDesktopSession session_;
  std::unique_ptr<PointerPlatform> platform_;
  std::size_t seen_ = 0;
};

using test::PointerPlatformContract;

INSTANTIATE_TEST_SUITE_P(Portal, PointerPlatformContract,
                         ::testing::Values(test::PointerBackendFactory{
                             "portal", [] { return std::make_unique<PortalBackendUnderTest>(); }}),
                         test::pointerBackendName);

}  // namespace
}  // namespace tavrin
