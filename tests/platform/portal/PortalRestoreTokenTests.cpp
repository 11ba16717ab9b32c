// Debian's front-end offers RemoteDesktop version 1 only, which cannot
// remember a grant; a version 2 front-end is played here by a small one of
// our own, answering as the portal documentation describes: the call's
// reply names the request, its Response signal follows.
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "settings/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class VersionedFrontEnd final : public QDBusVirtualObject {
 public:
  VersionedFrontEnd(QDBusConnection bus, uint version) : bus_(std::move(bus)), version_(version) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    const auto arguments = message.arguments();
    if (message.member() == QLatin1String("Get")) {
      bus_.send(message.createReply({QVariant::fromValue(QDBusVariant(version_))}));
      return true;
    }
    if (message.member() == QLatin1String("Close")) {
      return true;
    }
    const auto options = qdbus_cast<QVariantMap>(arguments.constLast());
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + options.value("handle_token").toString();
    bus_.send(message.createReply({QVariant::fromValue(QDBusObjectPath(request))}));
    QVariantMap results;
    if (message.member() == QLatin1String("CreateSession")) {
      results.insert("session_handle", QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender + u'/' +
                                           options.value("session_handle_token").toString());
    } else if (message.member() == QLatin1String("SelectDevices")) {
      selectDevices.push_back(options);
    } else if (message.member() == QLatin1String("Start")) {
      results.insert("devices", uint(2));
      if (version_ >= 2) results.insert("restore_token", QStringLiteral("token-%1").arg(++starts_));
    }
    auto response = QDBusMessage::createTargetedSignal(message.service(), request,
                                                       QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"));
    response.setArguments({uint(0), results});
    bus_.send(response);
    return true;
  }

  std::vector<QVariantMap> selectDevices;

 private:
  QDBusConnection bus_;
  uint version_;
  int starts_ = 0;
};

class PortalRestoreTokenTests : public ::testing::TestWithParam<uint> {
 protected:
  PortalRestoreTokenTests()
      : bus(directory.path() / "bus"),
        portalBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("portal"))),
        clientBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client"))),
        frontEnd(portalBus, GetParam()),
        defaults(QString::fromStdString((directory.path() / "tavrin.conf").string())) {
    portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &frontEnd);
    portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  ~PortalRestoreTokenTests() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }

  void grantOnce() {
    PortalRemoteDesktopSession session(clientBus, &defaults);
    session.start();
    ASSERT_TRUE(test::runEventLoopUntil(
        [&] { return session.state() == PortalRemoteDesktopSession::State::granted; }, 5s));
  }

  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection portalBus;
  QDBusConnection clientBus;
  VersionedFrontEnd frontEnd;
  UserDefaults defaults;
};

TEST_P(PortalRestoreTokenTests, grant_isRememberedWhereThePortalCan) {
  const bool persists = GetParam() >= 2;
  grantOnce();
  grantOnce();
  ASSERT_EQ(frontEnd.selectDevices.size(), 2u);
  EXPECT_EQ(frontEnd.selectDevices[0].value("types").toUInt(), 2u);
  EXPECT_FALSE(frontEnd.selectDevices[0].contains("restore_token")) << "nothing to restore yet";
  for (const auto& options : frontEnd.selectDevices) {
    EXPECT_EQ(options.contains("persist_mode"), persists);
    if (persists) {
      EXPECT_EQ(options.value("persist_mode").toUInt(), 2u) << "until the user revokes it";
    }
  }
  if (persists) {
    EXPECT_EQ(frontEnd.selectDevices[1].value("restore_token").toString(), QStringLiteral("token-1"));
    EXPECT_EQ(UserDefaults(defaults.fileName()).value(PortalRemoteDesktopSession::restoreTokenKey).toString(),
              QStringLiteral("token-2"))
        << "each start hands out a new token, kept on disk";
  } else {
    EXPECT_FALSE(frontEnd.selectDevices[1].contains("restore_token"));
    EXPECT_FALSE(defaults.contains(PortalRemoteDesktopSession::restoreTokenKey));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, PortalRestoreTokenTests, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace tavrin
