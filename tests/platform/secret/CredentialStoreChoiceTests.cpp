#include "platform/secret/CredentialStoreChoice.h"

#include "support/ScopedEnvironment.h"
#include "support/SecretServiceFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A session without a bus of its own: no address, an empty runtime folder,
// an X display (dbus-x11's autolaunch needs one) and a dbus-launch that only
// notes that it was asked. The receiver must choose the file store without
// a bus being started for it: an autolaunched bus brings a keyring no one
// can unlock, and every save there fails.
TEST(CredentialStoreChoiceTests, withoutTheSessionsOwnBus_theFileIsChosenAndNoBusStarted) {
  test::TemporaryDirectory directory;
  const fs::path bin = directory.path() / "bin";
  const fs::path runtime = directory.path() / "runtime";
  const fs::path asked = directory.path() / "dbus-launch-asked";
  fs::create_directories(bin);
  fs::create_directories(runtime);
  {
    std::ofstream launcher(bin / "dbus-launch");
    launcher << "#!/bin/sh\necho \"$@\" >> '" << asked.string() << "'\nexit 1\n";
  }
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ScopedEnvironment searchPath("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  test::ScopedEnvironment noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  test::ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.string());
  test::ScopedEnvironment display("DISPLAY", ":97");

  EXPECT_EQ(chooseCredentialStore(), CredentialStoreKind::file);
  EXPECT_FALSE(fs::exists(asked)) << "a session bus was autolaunched for the choice";
}

// The user bus systemd makes in the runtime folder is the session's own,
// with no address in the environment: a keyring there is chosen.
TEST(CredentialStoreChoiceTests, theUserBusInTheRuntimeFolder_isTheSessionsOwn) {
  test::SecretServiceFixture services;
  const std::string address = services.bus().address();
  const auto start = address.find("unix:path=");
  ASSERT_NE(start, std::string::npos) << address;
  const auto end = address.find(',', start);
  const fs::path socket = address.substr(start + 10, end == std::string::npos ? std::string::npos : end - start - 10);
  test::TemporaryDirectory runtime;
  fs::create_symlink(socket, runtime.path() / "bus");
  test::ScopedEnvironment noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  test::ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.path().string());

  EXPECT_EQ(chooseCredentialStore(), CredentialStoreKind::secretService);
}

}  // namespace
}  // namespace tavrin
