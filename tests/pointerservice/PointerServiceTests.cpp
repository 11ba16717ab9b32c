#include "pointerservice/PointerService.h"

#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/FakePolkit.h"
#include "support/EventLoop.h"
#include "support/ObjectThread.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusMessage>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Refusal = PointerServiceClient::Refusal;
using test::FakePolkit;

// The service, started on its own thread: the client's calls block.
struct StartedService {
  StartedService(const QDBusConnection& bus, const std::string& uinput) : service(bus, uinput, 60s) {
    started = service.start();
  }
  PointerService service;
  bool started = false;
};

// The real service and client on a private bus; polkit is a stand-in, or
// absent. No test here gets as far as a device: that is the VM's part.
class PointerServiceTests : public ::testing::Test {
 protected:
  PointerServiceTests()
      : bus(directory.path() / "bus"),
        serviceBus(connect("service")),
        polkitBus(connect("polkit")),
        callerBus(connect("caller")),
        client(callerBus) {}
  ~PointerServiceTests() override {
    polkit.reset();
    service.reset();
    for (const char* name : {"caller", "polkit", "service"}) QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
  }

  QDBusConnection connect(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QString::fromLatin1(name));
  }
  void start(bool withPolkit) {
    if (withPolkit) polkit.emplace(polkitBus);
    service.emplace(serviceBus, (directory.path() / "no-uinput").string());
    ASSERT_TRUE((*service)->started);
  }
  QDBusMessage rawOpen(const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(pointerservice::busName),
                                                  QString::fromLatin1(pointerservice::objectPath),
                                                  QString::fromLatin1(pointerservice::interfaceName),
                                                  QString::fromLatin1(pointerservice::openMethod));
    message.setArguments(arguments);
    return callerBus.call(message, QDBus::Block, 5000);
  }

  // The client's check, waited for as the receiver's event loop would.
  PointerServiceClient::Answer checked() {
    std::optional<PointerServiceClient::Answer> answer;
    client.check([&](PointerServiceClient::Answer given) { answer = std::move(given); });
    if (!test::runEventLoopUntil([&] { return answer.has_value(); }, 10s)) {
      return std::unexpected(Refusal{Refusal::Kind::failed, "no answer within 10 s"});
    }
    return *answer;
  }

  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection serviceBus;
  QDBusConnection polkitBus;
  QDBusConnection callerBus;
  std::optional<test::ObjectThread<FakePolkit>> polkit;
  std::optional<test::ObjectThread<StartedService>> service;
  PointerServiceClient client;
};

TEST_F(PointerServiceTests, withoutPolkit_everyCallIsRefused) {
  start(false);
  const auto check = checked();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, Refusal::Kind::notAuthorized) << check.error().detail;
  const auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::notAuthorized) << device.error().detail;
}

TEST_F(PointerServiceTests, polkitSaysNo_refusedAndAskedAboutTheCallerWithoutInteraction) {
  start(true);
  const auto device = client.open(UinputDevice::Kind::absolute, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::notAuthorized) << device.error().detail;
  const auto questions = (*polkit)->questions();
  ASSERT_EQ(questions.size(), 1U);
  EXPECT_EQ(questions[0].subjectKind, QStringLiteral("system-bus-name"));
  EXPECT_EQ(questions[0].subjectName, callerBus.baseService());
  EXPECT_EQ(questions[0].action, QString::fromLatin1(pointerservice::actionId));
  EXPECT_EQ(questions[0].flags, 0U) << "never asks the user for a password";
}

TEST_F(PointerServiceTests, allowedCaller_getsAsFarAsTheDevice) {
  start(true);
  (*polkit)->allow(callerBus.baseService());
  const auto check = checked();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, Refusal::Kind::noUinput) << check.error().detail;
  const auto device = client.open(UinputDevice::Kind::relative, {0, 0, 1280, 800});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, Refusal::Kind::noUinput) << device.error().detail;
  EXPECT_EQ((*polkit)->questions().size(), 2U);
}

TEST_F(PointerServiceTests, badArguments_refusedBeforePolkitIsAsked) {
  start(true);
  (*polkit)->allow(callerBus.baseService());
  const std::vector<std::pair<const char*, QVariantList>> cases{
      {"unknown kind", {2U, 0, 0, 1280, 800}},
      {"empty width", {0U, 0, 0, 0, 800}},
      {"negative height", {1U, 0, 0, 1280, -1}},
      {"too wide", {1U, 0, 0, PointerService::maxSpan + 1, 800}},
      {"too far", {1U, -(PointerService::maxOrigin + 1), 0, 1280, 800}},
  };
  for (const auto& [name, arguments] : cases) {
    SCOPED_TRACE(name);
    const QDBusMessage reply = rawOpen(arguments);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  }
  EXPECT_TRUE((*polkit)->questions().empty());
}

}  // namespace
}  // namespace tavrin
