/*
 * Runs the shared store contract against the file store, then checks what only files bring: modes,
 * owners, links, leftovers of interrupted saves and the choice of folder. The backend hands out
 * paths under a temporary folder, and the fixtures build their store on that same path, so a test
 * can spoil the disk directly and then see how the store answers. The link tests add a second
 * folder beside the store's own, with its own credential, and end by proving that nothing in it
 * changed.
 */
#include "platform/secret/FileCredentialStore.h"

#include "CredentialStoreContract.h"
#include "support/CredentialPrinting.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The file name is these two joined by a dot, so plant has to build the same name as the store for
// a planted value to be found.
constexpr const char* service = "dev.local.ostrel.mac.credential";
constexpr const char* account = "pairing";

class FileBackend : public test::StoreBackend {
 public:
  // Two levels below the temporary folder, so neither level exists at first and a first save has
  // to create both. The parent also gives the link tests room for sibling folders.
  fs::path directory() const { return temporary_.path() / "data" / "tavrin"; }

  std::unique_ptr<MacCredentialStore> makeStore() override {
    return std::make_unique<FileCredentialStore>(directory(), service, account);
  }

  // With the error code, a folder that does not exist yields an empty iteration and a count of 0
  // instead of an exception. Leftover temporary files are counted too, and so is a link that leads
  // to a regular file, because is_regular_file follows links.
  std::size_t itemCount() override {
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(directory(), error)) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  // The modes are set explicitly because the umask could leave the folder or file open to others,
  // and load would then refuse it for its permissions before the planted bytes mattered.
  // Truncating lets a shorter value replace a longer one.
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

// Uses lstat so that a link is described itself, not its target. The mask keeps the set-ID and
// sticky bits along with the permissions, so an unexpected one fails the comparison too.
mode_t modeOf(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class FileCredentialStoreTests : public ::testing::Test {
 protected:
  // Must stay declared before the store, whose initializer asks it for the directory.
  FileBackend backend;
  FileCredentialStore store{backend.directory(), service, account};
};

// With a umask of 0 the system clears no mode bits, so 0700 and 0600 can only come from the store
// itself. The umask belongs to the whole process and is put back before the first ASSERT, which
// could leave the test early.
TEST_F(FileCredentialStoreTests, save_withAPermissiveUmask_isStillOwnerOnly) {
  const mode_t previous = ::umask(0);
  const auto saved = store.save(test::sampleCredential(3));
  ::umask(previous);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(modeOf(backend.directory()), 0700u);
  EXPECT_EQ(modeOf(store.file()), 0600u);
  EXPECT_EQ(fs::file_size(store.file()), MacCredentialStore::valueLength);
}

// Each case saves a good credential, spoils one thing about it and expects the same permissions
// error from load. An error matters here: answering "nothing stored" would hide that a credential
// is there but was refused.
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
           // Changes only the owner and group; the mode stays 0600, so ownership is the one reason
           // left to refuse.
           ASSERT_EQ(::lchown(store.file().c_str(), 65534, 65534), 0);
         } else {
           fs::permissions(store.file(), fs::perms::group_write, fs::perm_options::add);
         }
       }},
      {"symbolic link",
       [&] {
         // The target stays in the same folder with its owner and its 0600 mode, so a load that
         // followed the link would find a perfectly good credential.
         const auto target = backend.directory() / "elsewhere";
         fs::rename(store.file(), target);
         fs::create_symlink(target, store.file());
       }},
      // Refused at once rather than waiting for someone to write into it.
      {"named pipe", [&] {
         fs::remove(store.file());
         // The pipe is ours with mode 0600, so only its type can give it away.
         ASSERT_EQ(::mkfifo(store.file().c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case spoiled; a folder left open to others, for one, would make the
    // next save fail.
    fs::remove_all(backend.directory());
    ASSERT_TRUE(store.save(test::sampleCredential(4)).has_value());
    c.spoil();
    const auto loaded = store.load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), MacKeychainError::status(MacKeychainError::filePermissions));
  }
}

// The mode here is 0701. Save must neither tighten the folder quietly nor write into it, so the
// file must not exist afterwards.
TEST_F(FileCredentialStoreTests, save_intoAFolderOthersCanEnter_isRefused) {
  fs::create_directories(backend.directory());
  fs::permissions(backend.directory(), fs::perms::owner_all | fs::perms::others_exec);
  const auto saved = store.save(test::sampleCredential(4));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), MacKeychainError::status(MacKeychainError::filePermissions));
  EXPECT_FALSE(fs::exists(store.file()));
}

// A leftover carries the credential's file name plus ".tmp-" and a suffix. It is planted twice
// because save and remove each have to clear it on their own.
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

// A regular file sits where the folder belongs. Save must fail, but load treats this as an empty
// store and not as an error.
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

// A folder of ours elsewhere, holding a credential and a leftover, that a
// link in the store's place would lead to.
class FileCredentialStoreLinkTests : public FileCredentialStoreTests {
 protected:
  void SetUp() override {
    fs::create_directories(backend.directory().parent_path());
    // The leftover has to be written after this save, since a save clears leftovers in its own
    // folder. The store's own folder is not created here, so each test can put a folder or a link
    // in its place.
    ASSERT_TRUE(FileCredentialStore(elsewhere(), service, account).save(test::sampleCredential(8)).has_value());
    std::ofstream(elsewhereLeftover()) << "partial";
  }

  fs::path elsewhere() const { return backend.directory().parent_path() / "elsewhere"; }
  // Named just like a leftover the store would clear, so a cleanup that went through a link would
  // delete it and be noticed.
  fs::path elsewhereLeftover() const { return elsewhere() / (store.file().filename().string() + ".tmp-abc123"); }

  // The credential and the leftover are still there, as they were.
  void expectElsewhereUntouched() {
    const auto loaded = FileCredentialStore(elsewhere(), service, account).load();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->has_value()) << "the credential behind the link was removed";
    // The tests save other IDs than 8 through the store, so a write that got through the link
    // would show up here as a different credential.
    EXPECT_EQ(**loaded, test::sampleCredential(8));
    EXPECT_TRUE(fs::exists(elsewhereLeftover())) << "a file behind the link was removed";
    // Two entries, the credential and the leftover; a stray temporary file would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere()), fs::directory_iterator()), 2);
  }
};

// The folder behind the link has a valid credential, so following it would make load succeed.
// Remove has to report the refusal as well, not claim success, and the link itself must stay.
TEST_F(FileCredentialStoreLinkTests, linkInPlaceOfTheFolder_isRefusedByEveryOperation) {
  fs::create_directory_symlink(elsewhere(), backend.directory());
  const auto refused = MacKeychainError::status(MacKeychainError::filePermissions);

  const auto loaded = store.load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), refused);
  const auto saved = store.save(test::sampleCredential(9));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), refused);
  const auto removed = store.remove();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), refused);

  expectElsewhereUntouched();
  EXPECT_TRUE(fs::is_symlink(backend.directory()));
}

TEST_F(FileCredentialStoreLinkTests, linkInPlaceOfTheFileOrALeftover_isReplacedOrRemovedNeverFollowed) {
  ASSERT_TRUE(store.save(test::sampleCredential(1)).has_value());
  // Creating a link throws if the name is taken, so the second call also proves that the save in
  // between removed the planted ".tmp-xyz789" link.
  const auto plantLinks = [&] {
    fs::remove(store.file());
    fs::create_symlink(elsewhere() / store.file().filename(), store.file());
    fs::create_symlink(elsewhereLeftover(), store.file().string() + ".tmp-xyz789");
  };

  plantLinks();
  ASSERT_TRUE(store.save(test::sampleCredential(2)).has_value());
  EXPECT_FALSE(fs::is_symlink(store.file()));
  EXPECT_EQ(modeOf(store.file()), 0600u);
  EXPECT_EQ(*store.load(), test::sampleCredential(2));

  plantLinks();
  ASSERT_TRUE(store.remove().has_value());
  // Both link targets still exist, so a link left behind would be counted here.
  EXPECT_EQ(backend.itemCount(), 0u);
  EXPECT_FALSE(fs::is_symlink(store.file()));

  expectElsewhereUntouched();
}

// The folder and a link to the other folder trade places over and over while
// the store saves and removes: whatever a check saw, the work must land in
// the folder that was checked, never behind the link.
TEST_F(FileCredentialStoreLinkTests, folderSwappedForALinkMidOperation_neverReachesTheLinkTarget) {
  fs::create_directory(backend.directory());
  fs::permissions(backend.directory(), fs::perms::owner_all);
  const auto link = backend.directory().parent_path() / "link";
  fs::create_directory_symlink(elsewhere(), link);

  std::atomic<bool> done = false;
  std::atomic<int> swaps = 0;
  std::thread swapper([&] {
    while (!done) {
      // The exchange is atomic, so both names exist at every moment and the store meets either the
      // real folder or the link, not a gap. The folder behind the link keeps its own path
      // throughout.
      ASSERT_EQ(::renameat2(AT_FDCWD, backend.directory().c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
      ++swaps;
    }
  });
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    // Every fourth round removes (3, 7, 11 and so on), giving 300 saves and 100 removes. The saved
    // IDs run from 10 to 408 and so cannot be mistaken for the 8 behind the link.
    const auto result = round % 4 == 3 ? store.remove() : store.save(test::sampleCredential(round + 10));
    // A round that meets the link may fail, but only with the permissions error. How many do
    // depends on timing, so the number is recorded and not checked. The loop uses EXPECT, since
    // returning early would destroy a thread that is still joinable and end the process.
    if (!result.has_value()) {
      ++failures;
      EXPECT_EQ(result.error(), MacKeychainError::status(MacKeychainError::filePermissions)) << round;
    }
  }
  done = true;
  swapper.join();
  // Without a single swap the rounds would have proved nothing.
  EXPECT_GT(swaps.load(), 0);
  RecordProperty("refused", failures);

  expectElsewhereUntouched();
}

// The names become part of a file name, so a slash or ".." could lead out of the folder. Each bad
// name is tried in both positions, with a good one in the other.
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
  // A relative XDG_DATA_HOME counts as if it were not set, so both cases fall back to .local/share
  // under HOME.
  for (const std::optional<std::string>& data : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    test::ScopedEnvironment unset("XDG_DATA_HOME", data);
    EXPECT_EQ(FileCredentialStore::defaultDirectory(), fs::path("/home/someone/.local/share/tavrin"));
  }
}

}  // namespace
}  // namespace tavrin
