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
#include <memory>

namespace tavrin {
namespace {

using test::DesktopInput;
using test::runEventLoopUntil;

using Route = PortalRemoteDesktopSession::Route;

class PortalBackendUnderTest final : public test::PointerBackendUnderTest {
 public:
  explicit PortalBackendUnderTest(Route route)
      : bus_(QDBusConnection::connectToBus(QString::fromStdString(services_.address()), QStringLiteral("contract"))),
        session_(bus_, nullptr, nullptr, route),
        route_(route) {
    session_.start();
    const bool granted = runEventLoopUntil(
        [&] { return session_.state() == PortalRemoteDesktopSession::State::granted; }, std::chrono::seconds(10));
    EXPECT_TRUE(granted) << "state " << int(session_.state());
    platform_ = makePortalBackend(session_, nullptr).makePlatform();
    if (route == Route::eisWhereOffered) {
      // The path must be libei here, not a quiet fall-back to notify calls.
      platform_->mainDisplayBounds();
      EXPECT_EQ(platform_->route().rfind("libei", 0), 0u)
          << platform_->route() << "; ConnectToEIS: " << session_.eisFailure().toStdString();
    }
  }

  ~PortalBackendUnderTest() override {
    // The platform goes before its connection's name is dropped. session_ outlives this body, and
    // its own QDBusConnection handle keeps the link open until then.
    platform_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("contract"));
  }

  PointerPlatform& platform() override { return *platform_; }

  // Button 272 is evdev's left, 273 its right; a discrete axis step down
  // the screen is a notch towards the user (in libei, 120 a notch).
  std::vector<DesktopInput> receivedThroughRightRelease() override {
    std::vector<DesktopInput> inputs;
    runEventLoopUntil(
        [&] {
          const auto& calls = services_.calls();
          const bool eis = route_ == Route::eisWhereOffered;
          const std::string buttonCall = eis ? "EisButton" : "NotifyPointerButton";
          const std::string wheelCall = eis ? "EisScrollDiscrete" : "NotifyPointerAxisDiscrete";
          const std::size_t first = eis ? 1 : 3;  // the call's own arguments
          for (; seen_ < calls.size(); ++seen_) {
            const auto f = test::fields(calls[seen_]);
            if (f.size() == first + 2 && f[0] == buttonCall) {
              const std::string& code = f[first];
              const bool pressed = f[first + 1] == "1";
              inputs.push_back({pressed ? DesktopInput::Kind::press : DesktopInput::Kind::release,
                                code == "273" ? MouseButton::right : MouseButton::left});
              if (code == "273" && !pressed) {
                ++seen_;
                return true;
              }
            } else if (f.size() == first + 2 && f[0] == wheelCall) {
              const int steps = std::stoi(f[first + 1]);
              inputs.push_back({DesktopInput::Kind::wheel, MouseButton::left, eis ? -steps / 120 : -steps});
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
  Route route_;
  std::unique_ptr<PointerPlatform> platform_;
  std::size_t seen_ = 0;
};

using test::PointerPlatformContract;

INSTANTIATE_TEST_SUITE_P(Portal, PointerPlatformContract,
                         ::testing::Values(test::PointerBackendFactory{
                             "portal", [] { return std::make_unique<PortalBackendUnderTest>(Route::notify); }}),
                         test::pointerBackendName);

// Where this build has libei, the same contract through ConnectToEIS, with
// the stand-in's EIS as the compositor.
#ifdef TAVRIN_HAVE_LIBEI
INSTANTIATE_TEST_SUITE_P(PortalEis, PointerPlatformContract,
                         ::testing::Values(test::PointerBackendFactory{
                             "portal_libei",
                             [] { return std::make_unique<PortalBackendUnderTest>(Route::eisWhereOffered); }}),
                         test::pointerBackendName);
#endif

}  // namespace
}  // namespace tavrin
