#pragma once

#include "platform/portal/PortalBackend.h"
#include "platform/portal/PortalPointerPlatform.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalServices.h"
#include "support/EventLoop.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// Our side against the real front-end: a session on its own connection to
// the private bus, its trust, and a platform reading its grant; the
// session keeps to the notify calls unless told otherwise.
class PortalClientFixture : public ::testing::Test {
 protected:
  using State = PortalRemoteDesktopSession::State;

  explicit PortalClientFixture(PortalRemoteDesktopSession::Route route = PortalRemoteDesktopSession::Route::notify)
      : bus(QDBusConnection::connectToBus(QString::fromStdString(services.address()), QStringLiteral("client"))),
        session(bus, nullptr, nullptr, route),
        trust(makePortalInputTrust(session)),
        platform(session.bus(), session.grantShare()) {}

  ~PortalClientFixture() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  bool reaches(State state) {
    return runEventLoopUntil([&] { return session.state() == state; }, std::chrono::seconds(10));
  }

  void grant() {
    session.start();
    ASSERT_TRUE(reaches(State::granted)) << "state " << int(session.state());
  }

  // The fields of the next recorded call of `method` not yet returned; empty
  // when none came in time.
  std::vector<std::string> next(const std::string& method) {
    std::size_t& taken = taken_[method];
    std::vector<std::string> found;
    runEventLoopUntil(
        [&] {
          std::size_t index = 0;
          for (const auto& call : services.calls()) {
            if (isCall(call, method) && index++ == taken) {
              found = fields(call);
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(5));
    if (!found.empty()) ++taken;
    return found;
  }

  std::size_t countOf(const std::string& method) {
    std::size_t count = 0;
    for (const auto& call : services.calls()) count += isCall(call, method) ? 1 : 0;
    return count;
  }

  std::string handle() const { return session.grantShare()->current()->sessionHandle.toStdString(); }

  PortalServices services;
  QDBusConnection bus;
  PortalRemoteDesktopSession session;
  std::unique_ptr<InputTrust> trust;
  PortalPointerPlatform platform;

 private:
  std::map<std::string, std::size_t> taken_;
};

}  // namespace tavrin::test
