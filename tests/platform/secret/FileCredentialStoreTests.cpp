#include "platform/secret/FileCredentialStore.h"

#include "CredentialStoreContract.h"
#include "support/CredentialPrinting.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr const char* service = "dev.local.ostrel.mac.credential";
constexpr const char* account = "pairing";

class FileBackend : public test::StoreBackend {
 public:
  fs::path directory() const { return temporary_.path() / "data" / "tavrin"; }

  std::unique_ptr<MacCredentialStore> makeStore() override {
    return std::make_unique<FileCredentialStore>(directory(), service, account);
  }

  std::size_t itemCount() override {
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(directory(), error)) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  void plant(ByteView value) override {
    fs::create_directories(directory());
    fs::permissions(directory(), fs::perms::owner_all);
    const auto file = directory() / (std::string(service) + "." + account);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
    out.close();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }

 private:
  test::TemporaryDirectory temporary_;
};

using test::CredentialStoreContract;

INSTANTIATE_TEST_SUITE_P(FileStore, CredentialStoreContract,
                         ::testing::Values(test::StoreBackendFactory{"file", [] {
                           return std::make_unique<FileBackend>();
                         }}),
                         test::backendName);

mode_t modeOf(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class FileCredentialStoreTests : public ::testing::Test {
 protected:
  FileBackend backend;
  FileCredentialStore store{backend.directory(), service, account};
};

TEST_F(FileCredentialStoreTests, save_withAPermissiveUmask_isStillOwnerOnly) {
  const mode_t previous = ::umask(0);
  const auto saved = store.save(test::sampleCredential(3));
  ::umask(previous);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(modeOf(backend.directory()), 0700u);
  EXPECT_EQ(modeOf(store.file()), 0600u);
  EXPECT_EQ(fs::file_size(store.file()), MacCredentialStore::valueLength);
}

TEST_F(FileCredentialStoreTests, load_refusesWhatOthersCouldReadOrReplace) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"group-readable file", [&] { fs::permissions(store.file(), fs::perms::group_read, fs::perm_options::add); }},
      {"world-readable file", [&] { fs::permissions(store.file(), fs::perms::others_read, fs::perm_options::add); }},
      {"folder open to others",
       [&] { fs::permissions(backend.directory(), fs::perms::others_exec, fs::perm_options::add); }},
      {"file owned by someone else",
       [&] {
         // Only root can give a file away; a test run as anyone else checks the rest.
         if (::geteuid() == 0) {
           ASSERT_EQ(::lchown(store.file().c_str(), 65534, 65534), 0);
         } else {
           fs::permissions(store.file(), fs::perms::group_write, fs::perm_options::add);
         }
       }},
      {"symbolic link", [&] {
         const auto target = backend.directory() / "elsewhere";
         fs::rename(store.file(), target);
         fs::create_symlink(target, store.file());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backend.directory());
    ASSERT_TRUE(store.save(test::sampleCredential(4)).has_value());
    c.spoil();
    const auto loaded = store.load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), MacKeychainError::status(MacKeychainError::filePermissions));
  }
}

TEST_F(FileCredentialStoreTests, save_intoAFolderOthersCanEnter_isRefused) {
  fs::create_directories(backend.directory());
  fs::permissions(backend.directory(), fs::perms::owner_all | fs::perms::others_exec);
  const auto saved = store.save(test::sampleCredential(4));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), MacKeychainError::status(MacKeychainError::filePermissions));
  EXPECT_FALSE(fs::exists(store.file()));
}

TEST_F(FileCredentialStoreTests, saveAndRemove_clearLeftoversOfAnInterruptedSave) {
  fs::create_directories(backend.directory());
  fs::permissions(backend.directory(), fs::perms::owner_all);
  const auto leftover = [&] { return backend.directory() / (store.file().filename().string() + ".tmp-abc123"); };
  std::ofstream(leftover()) << "partial";
  ASSERT_TRUE(store.save(test::sampleCredential(6)).has_value());
  EXPECT_FALSE(fs::exists(leftover()));
  std::ofstream(leftover()) << "partial";
  ASSERT_TRUE(store.remove().has_value());
  EXPECT_FALSE(fs::exists(leftover()));
  EXPECT_EQ(backend.itemCount(), 0u);
}

TEST_F(FileCredentialStoreTests, save_whereNoFolderCanBeMade_isAnIOError) {
  fs::create_directories(backend.directory().parent_path());
  std::ofstream(backend.directory()) << "a file where the folder should be";
  const auto saved = store.save(test::sampleCredential(1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), MacKeychainError::Kind::status);
  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
}

TEST(FileCredentialStoreNamingTests, constructor_refusesNamesThatAreNotPlain) {
  for (const char* name : {"", ".hidden", "a/b", "..", "a b"}) {
    EXPECT_THROW(FileCredentialStore("/tmp", name, "pairing"), std::invalid_argument) << name;
    EXPECT_THROW(FileCredentialStore("/tmp", "service", name), std::invalid_argument) << name;
  }
}

TEST(FileCredentialStoreNamingTests, defaultDirectory_followsXdgDataHome) {
  {
    test::ScopedEnvironment data("XDG_DATA_HOME", "/custom/data");
    EXPECT_EQ(FileCredentialStore::defaultDirectory(), fs::path("/custom/data/tavrin"));
  }
  test::ScopedEnvironment home("HOME", "/home/someone");
  for (const std::optional<std::string>& data : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    test::ScopedEnvironment unset("XDG_DATA_HOME", data);
    EXPECT_EQ(FileCredentialStore::defaultDirectory(), fs::path("/home/someone/.local/share/tavrin"));
  }
}

}  // namespace
}  // namespace tavrin
