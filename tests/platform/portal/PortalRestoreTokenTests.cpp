// Debian's front-end offers RemoteDesktop version 1 only, which cannot
// remember a grant; a version 2 front-end is played here by a small one of
// our own, answering as the portal documentation describes: the call's
// reply names the request, its Response signal follows.
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalRestoreTokenStore.h"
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

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Answers calls on the desktop object by member name alone and keeps the options of SelectDevices
// and SelectSources for the tests. Every request succeeds at once; the version decides whether
// Start hands out a restore token.
class VersionedFrontEnd final : public QDBusVirtualObject {
 public:
  VersionedFrontEnd(QDBusConnection bus, uint version) : bus_(std::move(bus)), version_(version) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    const auto arguments = message.arguments();
    // Whichever property is asked for, the answer is the version.
    if (message.member() == QLatin1String("Get")) {
      bus_.send(message.createReply({QVariant::fromValue(QDBusVariant(version_))}));
      return true;
    }
    if (message.member() == QLatin1String("Close")) {
      return true;
    }
    // The calls that remain carry their options map as the last argument. Get and Close have
    // returned by now; constLast() must not meet an empty list.
    const auto options = qdbus_cast<QVariantMap>(arguments.constLast());
    // The caller's unique name becomes a path element: ":1.5" loses its colon and turns into
    // "1_5". The client can thus work out the request path from its own name and handle_token, and
    // listen there before it calls.
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + options.value("handle_token").toString();
    // Sent before the Response on the same connection, so the two arrive in this order.
    bus_.send(message.createReply({QVariant::fromValue(QDBusObjectPath(request))}));
    QVariantMap results;
    if (message.member() == QLatin1String("CreateSession")) {
      results.insert("session_handle", QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender + u'/' +
                                           options.value("session_handle_token").toString());
    } else if (message.member() == QLatin1String("SelectDevices")) {
      selectDevices.push_back(options);
    } else if (message.member() == QLatin1String("SelectSources")) {
      selectSources.push_back(options);
    } else if (message.member() == QLatin1String("Start")) {
      results.insert("devices", uint(2));
      // Numbered over the life of this front-end, not per session: the first Start gives token-1,
      // the second token-2, which lets a test tell a fresh token from a kept one.
      if (version_ >= 2) results.insert("restore_token", QStringLiteral("token-%1").arg(++starts_));
    }
    // Addressed to the caller alone, as a response concerns nobody else on the bus.
    auto response = QDBusMessage::createTargetedSignal(message.service(), request,
                                                       QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"));
    // 0 is the portal's code for success.
    response.setArguments({uint(0), results});
    bus_.send(response);
    return true;
  }

  std::vector<QVariantMap> selectDevices;
  std::vector<QVariantMap> selectSources;

 private:
  QDBusConnection bus_;
  uint version_;
  int starts_ = 0;
};

// The parameter is the RemoteDesktop version the front-end claims.
class PortalRestoreTokenTests : public ::testing::TestWithParam<uint> {
 protected:
  PortalRestoreTokenTests()
      : bus(directory.path() / "bus"),
        portalBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("portal"))),
        clientBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client"))),
        frontEnd(portalBus, GetParam()),
        defaults(QString::fromStdString((directory.path() / "tavrin.conf").string())),
        tokens(OwnerOnlyFile(directory.path() / "data", PortalRestoreTokenStore::fileName)) {
    // The object is in place before the name is taken, so a client that finds the service also
    // finds something to answer it.
    portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &frontEnd);
    portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  // Qt keeps connections by name for the whole process. Left registered, "client" and "portal"
  // would give the next test these connections again, to a bus that is gone.
  ~PortalRestoreTokenTests() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }

  // The session ends with this function while tokens lives on, so a second call can know of the
  // first grant only through the store. A failed assertion leaves just this helper, not the
  // calling test.
  void grantOnce() {
    PortalRemoteDesktopSession session(clientBus, &tokens);
    session.start();
    ASSERT_TRUE(test::runEventLoopUntil(
        [&] { return session.state() == PortalRemoteDesktopSession::State::granted; }, 5s));
  }

  // First member, so destroyed last: the bus socket, the settings and the token file all lie
  // inside it.
  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection portalBus;
  QDBusConnection clientBus;
  VersionedFrontEnd frontEnd;
  // What is on disk: the token file's content and mode, and the settings file.
  std::string tokenFile() const {
    // A file that is missing reads as an empty string.
    std::ifstream in(directory.path() / "data" / PortalRestoreTokenStore::fileName);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  mode_t tokenFileMode() const {
    // Zeroed, so a missing file shows as mode 0 and fails the comparison with 0600.
    struct stat info{};
    ::stat((directory.path() / "data" / PortalRestoreTokenStore::fileName).c_str(), &info);
    // Keeps the permission bits and drops the file type, which st_mode holds as well.
    return info.st_mode & 07777;
  }
  std::string settingsFile() const {
    std::ifstream in(directory.path() / "tavrin.conf");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  UserDefaults defaults;
  PortalRestoreTokenStore tokens;
};

TEST_P(PortalRestoreTokenTests, grant_isRememberedOwnerOnlyWhereThePortalCan) {
  const bool persists = GetParam() >= 2;
  // The first run has nothing to restore and stores token-1; the second sends token-1 and is given
  // token-2.
  grantOnce();
  grantOnce();
  ASSERT_EQ(frontEnd.selectDevices.size(), 2u);
  EXPECT_FALSE(frontEnd.selectDevices[0].contains("restore_token")) << "nothing to restore yet";
  // The pointer and the monitors it addresses: no keyboard, no touchscreen,
  // no window or virtual source.
  for (const auto& options : frontEnd.selectDevices) {
    EXPECT_EQ(options.value("types").toUInt(), 2u);
    EXPECT_EQ(options.contains("persist_mode"), persists);
    if (persists) {
      EXPECT_EQ(options.value("persist_mode").toUInt(), 2u) << "until the user revokes it";
    }
  }
  ASSERT_EQ(frontEnd.selectSources.size(), 2u);
  for (const auto& options : frontEnd.selectSources) {
    EXPECT_EQ(options.value("types").toUInt(), 1u);
    // The grant is remembered through SelectDevices, even though the monitors belong to the same
    // session.
    EXPECT_FALSE(options.contains("persist_mode"));
  }
  // Pending settings are written out first; otherwise the file could lack the token merely because
  // nothing had been saved yet.
  defaults.sync();
  EXPECT_EQ(settingsFile().find("token-"), std::string::npos) << "a grant in the settings file:\n" << settingsFile();
  EXPECT_FALSE(UserDefaults(defaults.fileName()).contains(PortalRestoreTokenStore::legacySettingsKey));
  if (persists) {
    EXPECT_EQ(frontEnd.selectDevices[1].value("restore_token").toString(), QStringLiteral("token-1"));
    EXPECT_EQ(tokenFile(), "token-2") << "each start hands out a new token, kept on disk";
    EXPECT_EQ(tokenFileMode(), 0600u);
  } else {
    EXPECT_FALSE(frontEnd.selectDevices[1].contains("restore_token"));
    EXPECT_EQ(tokenFile(), "");
  }
}

// An upgrade from a version that kept the token in the settings file: it
// moves to the owner-only file, leaves the settings, and the next session
// restores the grant with it.
TEST_P(PortalRestoreTokenTests, tokenInTheSettingsFile_movesOutAndStillRestores) {
  if (GetParam() < 2) GTEST_SKIP() << "version 1 has no restore token";
  defaults.setValue(PortalRestoreTokenStore::legacySettingsKey, QStringLiteral("token-from-settings"));
  ASSERT_TRUE(defaults.sync());
  ASSERT_NE(settingsFile().find("token-from-settings"), std::string::npos);

  // A second object on the same file plays the upgraded program reading what the earlier one
  // saved.
  UserDefaults upgraded(defaults.fileName());
  tokens.migrate(upgraded);

  EXPECT_EQ(settingsFile().find("token-from-settings"), std::string::npos) << settingsFile();
  EXPECT_FALSE(UserDefaults(defaults.fileName()).contains(PortalRestoreTokenStore::legacySettingsKey));
  EXPECT_EQ(tokenFile(), "token-from-settings");
  EXPECT_EQ(tokenFileMode(), 0600u);
  // Runs after the file checks, because its Start hands out token-1, which takes the place of the
  // migrated token.
  grantOnce();
  ASSERT_EQ(frontEnd.selectDevices.size(), 1u);
  EXPECT_EQ(frontEnd.selectDevices[0].value("restore_token").toString(), QStringLiteral("token-from-settings"));
}

// Where the file cannot be written (its folder is a file here), the token
// still leaves the settings and still serves this run.
TEST_P(PortalRestoreTokenTests, unwritableTokenFile_tokenLeavesTheSettingsAndServesThisRun) {
  if (GetParam() < 2) GTEST_SKIP() << "version 1 has no restore token";
  // The temporary stream closes at the end of the statement, so the plain file is there before
  // migrate() tries to use the path as a folder.
  std::ofstream(directory.path() / "data") << "not a folder";
  defaults.setValue(PortalRestoreTokenStore::legacySettingsKey, QStringLiteral("token-from-settings"));
  ASSERT_TRUE(defaults.sync());

  tokens.migrate(defaults);
  // Uses the same tokens object that migrated: with no file to read back, the token can only come
  // from its memory.
  grantOnce();

  // The shorter search text also catches token-1, which this run's Start handed out and which
  // could not be saved either.
  EXPECT_EQ(settingsFile().find("token-"), std::string::npos) << settingsFile();
  ASSERT_EQ(frontEnd.selectDevices.size(), 1u);
  EXPECT_EQ(frontEnd.selectDevices[0].value("restore_token").toString(), QStringLiteral("token-from-settings"));
}

// Under version 1 the two tests about migrated tokens skip themselves.
INSTANTIATE_TEST_SUITE_P(Versions, PortalRestoreTokenTests, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace tavrin
