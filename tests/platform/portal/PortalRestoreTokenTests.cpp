// Debian 12's front-end (xdg-desktop-portal 1.16) offers RemoteDesktop
// version 1 only, which cannot remember a grant; both versions are played
// here by a small front-end of our own, answering as the portal
// documentation describes: the call's reply names the request, its Response
// signal follows. Where the real front-end offers version 2 (Debian 13's
// 1.20), the grant is also remembered and restored through it.
#include "platform/portal/PortalInputTrust.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalRestoreTokenStore.h"
#include "platform/portal/PortalServices.h"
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
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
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

// The program's side: its settings and its token file in a folder of the
// test's own, and what is on disk.
class ProgramFiles {
 protected:
  ProgramFiles()
      : defaults(QString::fromStdString((directory.path() / "tavrin.conf").string())),
        tokens(OwnerOnlyFile(directory.path() / "data", PortalRestoreTokenStore::fileName)) {}

  // One session through the portal on `bus`, granted, then closed; on the
  // notify route, which asks for the monitors too (the stand-in front-end
  // here has no ConnectToEIS).
  // `heard` (may be null) gets each reason the input trust gave on the way.
  void grantOnce(const QDBusConnection& bus, std::vector<std::string>* heard = nullptr) {
    PortalRemoteDesktopSession session(bus, &tokens, nullptr, PortalRemoteDesktopSession::Route::notify);
    PortalInputTrust trust(session);
    trust.setChangeHandler([&] {
      if (heard) heard->push_back(trust.check().reason);
    });
    session.start();
    ASSERT_TRUE(test::runEventLoopUntil(
        [&] { return session.state() == PortalRemoteDesktopSession::State::granted; }, 10s))
        << "state " << int(session.state()) << ": " << session.failure().toStdString();
  }

  static bool said(const std::vector<std::string>& heard, const char* reason) {
    return std::find(heard.begin(), heard.end(), reason) != heard.end();
  }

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

  test::TemporaryDirectory directory;
  UserDefaults defaults;
  PortalRestoreTokenStore tokens;
};

class PortalRestoreTokenTests : public ::testing::TestWithParam<uint>, protected ProgramFiles {
 protected:
  PortalRestoreTokenTests()
      : bus(directory.path() / "bus"),
        portalBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("portal"))),
        clientBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client"))),
        frontEnd(portalBus, GetParam()) {
    portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &frontEnd);
    portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  // Qt keeps connections by name for the whole process. Left registered, "client" and "portal"
  // would give the next test these connections again, to a bus that is gone.
  ~PortalRestoreTokenTests() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }

  void grantOnce(std::vector<std::string>* heard = nullptr) { ProgramFiles::grantOnce(clientBus, heard); }

  test::PrivateSessionBus bus;
  QDBusConnection portalBus;
  QDBusConnection clientBus;
  VersionedFrontEnd frontEnd;
};

TEST_P(PortalRestoreTokenTests, grant_isRememberedOwnerOnlyWhereThePortalCan) {
  const bool persists = GetParam() >= 2;
  std::vector<std::string> heard;
  grantOnce(&heard);
  EXPECT_FALSE(said(heard, PortalInputTrust::restoringReason)) << "nothing to restore yet";
  heard.clear();
  grantOnce(&heard);
  EXPECT_EQ(said(heard, PortalInputTrust::restoringReason), persists) << "the status says why the desktop may ask";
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
    EXPECT_FALSE(options.contains("persist_mode"));
  }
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

// Debian's real front-end with its permission store, our backend stand-in
// behind it. The front-end keeps the backend's restore data and hands the
// program a token for it; the program's next session brings the token back
// and the backend gets its data again. Where the front-end offers version 1
// this is skipped, unless TAVRIN_EXPECT_PORTAL_RESTORE says this machine's
// front-end must offer 2 (the Debian 13 check sets it).
class PortalRestoreTokenFrontEndTests : public ::testing::Test, protected ProgramFiles {
 protected:
  PortalRestoreTokenFrontEndTests()
      : clientBus(QDBusConnection::connectToBus(QString::fromStdString(services.address()), QStringLiteral("client"))) {}

  ~PortalRestoreTokenFrontEndTests() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  void SetUp() override {
    const unsigned version = services.remoteDesktopVersion();
    if (version >= 2) return;
    if (std::getenv("TAVRIN_EXPECT_PORTAL_RESTORE") != nullptr) {
      FAIL() << "this xdg-desktop-portal offers RemoteDesktop version " << version << ", expected 2 or later";
    }
    GTEST_SKIP() << "this xdg-desktop-portal offers RemoteDesktop version " << version
                 << ", which cannot remember a grant (Debian 13's 1.20 offers 2)";
  }

  // The options of every SelectDevices the backend was asked so far.
  std::vector<std::string> selectDevicesOptions() {
    std::vector<std::string> options;
    for (const auto& call : services.calls()) {
      if (test::isCall(call, "SelectDevices")) options.push_back(test::fields(call).back());
    }
    return options;
  }

  static bool isUuid(const std::string& text) {
    return text.size() == 36 && !QUuid::fromString(QString::fromStdString(text)).isNull();
  }

  test::PortalServices services{std::nullopt, test::PortalServices::PermissionStore::running};
  QDBusConnection clientBus;
};

TEST_F(PortalRestoreTokenFrontEndTests, grant_isRememberedOwnerOnlyAndRestored) {
  grantOnce(clientBus);
  const std::string token = tokenFile();
  EXPECT_TRUE(isUuid(token)) << "the front-end's token: " << token;
  EXPECT_EQ(tokenFileMode(), 0600u);
  defaults.sync();
  EXPECT_EQ(settingsFile().find(token), std::string::npos) << settingsFile();

  std::vector<std::string> heard;
  grantOnce(clientBus, &heard);
  EXPECT_TRUE(said(heard, PortalInputTrust::restoringReason)) << "the status says why the desktop may ask";
  EXPECT_FALSE(said(heard, PortalInputTrust::tokenRefusedReason));
  const auto options = selectDevicesOptions();
  ASSERT_EQ(options.size(), 2u);
  for (const auto& asked : options) {
    EXPECT_NE(asked.find("persist_mode=2"), std::string::npos) << asked;
    EXPECT_NE(asked.find("types=2"), std::string::npos) << asked;
  }
  EXPECT_EQ(options[0].find("restore_data"), std::string::npos) << "nothing to restore yet: " << options[0];
  EXPECT_NE(options[1].find("restore_data=(tavrin-standin;1;grant-1)"), std::string::npos)
      << "the first grant was not restored: " << options[1] << "\n" << services.frontEndLog();
  EXPECT_TRUE(isUuid(tokenFile())) << tokenFile();
}

// A token the front-end no longer holds (the user revoked the grant, or the
// permission store was cleared): the user is asked again, and the new
// token replaces the old one and serves the next session.
TEST_F(PortalRestoreTokenFrontEndTests, tokenTheFrontEndForgot_asksAgainAndKeepsTheNewToken) {
  const std::string forgotten = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  ASSERT_TRUE(tokens.save(QString::fromStdString(forgotten)));

  grantOnce(clientBus);
  EXPECT_TRUE(isUuid(tokenFile())) << tokenFile();
  EXPECT_NE(tokenFile(), forgotten);
  grantOnce(clientBus);

  const auto options = selectDevicesOptions();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].find("restore_data"), std::string::npos) << options[0];
  EXPECT_NE(options[1].find("restore_data=(tavrin-standin;1;grant-1)"), std::string::npos) << options[1];
}

// A token the front-end could never have issued (a damaged file) is refused
// outright, at every start: it goes, the user is asked again, and the new
// token serves the next session.
TEST_F(PortalRestoreTokenFrontEndTests, tokenTheFrontEndRefuses_isDroppedAndTheUserAskedAgain) {
  ASSERT_TRUE(tokens.save(QStringLiteral("not a token")));

  std::vector<std::string> heard;
  grantOnce(clientBus, &heard);
  EXPECT_TRUE(said(heard, PortalInputTrust::tokenRefusedReason)) << "the status says why the desktop asks again";
  EXPECT_TRUE(isUuid(tokenFile())) << tokenFile();
  grantOnce(clientBus);

  const auto options = selectDevicesOptions();
  ASSERT_EQ(options.size(), 2u) << "with the refused token no session reached the backend";
  EXPECT_EQ(options[0].find("restore_data"), std::string::npos) << options[0];
  EXPECT_NE(options[1].find("restore_data=(tavrin-standin;1;grant-1)"), std::string::npos) << options[1];
}

}  // namespace
}  // namespace tavrin
