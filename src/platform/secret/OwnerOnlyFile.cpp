#include "platform/secret/OwnerOnlyFile.h"

#include "protocol/Crypto.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrin {

namespace {

constexpr const char* temporarySuffix = ".tmp-";
constexpr mode_t groupOrOther = S_IRWXG | S_IRWXO;

MacKeychainError ioError() {
  return MacKeychainError::status(MacKeychainError::ioError);
}

MacKeychainError permissionError() {
  return MacKeychainError::status(MacKeychainError::filePermissions);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // close() reports write-back errors that write() did not.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool ownedByUsAlone(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & groupOrOther) == 0;
}

std::expected<void, MacKeychainError> checkOwnedByUsAlone(int fd, mode_t type) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    return std::unexpected(ioError());
  }
  if ((info.st_mode & S_IFMT) != type || !ownedByUsAlone(info)) {
    return std::unexpected(permissionError());
  }
  return {};
}

// The store's folder itself, never what a link in its place points to. A
// handle of -1 means there is no folder, so nothing is stored (only when
// `create` is false; else the folder is made 0700 first).
//
// O_DIRECTORY|O_NOFOLLOW alone answers ENOTDIR for a link and for a file
// alike, and looking again to tell them apart could see a later state; so
// whatever holds the folder's name is taken once (O_PATH) and judged and
// opened through that one handle.
std::expected<FileDescriptor, MacKeychainError> openDirectory(const std::filesystem::path& directory, bool create) {
  if (directory.empty() || !directory.is_absolute()) {
    return std::unexpected(ioError());
  }
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(directory.parent_path(), error);
    // mkdir honours the umask, which can only take bits away from 0700.
    if (::mkdir(directory.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      return std::unexpected(ioError());
    }
  }
  const FileDescriptor place(::open(directory.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info{};
  if (place.get() < 0 || ::fstat(place.get(), &info) != 0) {
    if (!create && (errno == ENOENT || errno == ENOTDIR)) {
      return FileDescriptor(-1);
    }
    return std::unexpected(errno == EACCES ? permissionError() : ioError());
  }
  if (S_ISLNK(info.st_mode)) {
    return std::unexpected(permissionError());
  }
  if (!S_ISDIR(info.st_mode)) {
    return create ? std::unexpected(ioError()) : std::expected<FileDescriptor, MacKeychainError>(FileDescriptor(-1));
  }
  FileDescriptor fd(::openat(place.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(errno == EACCES ? permissionError() : ioError());
  }
  return fd;
}

// A crash between creating a temporary file and renaming it leaves the file
// behind, perhaps with the key in it: the next save or removal clears it.
void removeLeftovers(int directory, const std::string& prefix) {
  // The listing gets a handle of its own; closedir closes it.
  const int listed = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

// A new file only we may read, under a name no one else chose: O_EXCL with
// O_NOFOLLOW creates it or fails, it never opens what is already there.
std::expected<std::pair<std::string, FileDescriptor>, MacKeychainError> createTemporary(int directory,
                                                                                       const std::string& prefix) {
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      return std::unexpected(ioError());
    }
    std::string name = prefix;
    for (const std::uint8_t byte : random) name += letters[byte % letters.size()];
    FileDescriptor fd(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    if (fd.get() >= 0) {
      return std::pair(std::move(name), std::move(fd));
    }
    if (errno != EEXIST) break;
  }
  return std::unexpected(ioError());
}

}  // namespace

bool OwnerOnlyFile::isPlainName(const std::string& name) {
  return !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

OwnerOnlyFile::OwnerOnlyFile(std::filesystem::path directory, std::string name)
    : directory_(std::move(directory)), name_(std::move(name)), path_(directory_ / name_) {
  if (!isPlainName(name_)) {
    throw std::invalid_argument("owner-only file names take letters, digits, '.', '-' and '_' only");
  }
}

std::filesystem::path OwnerOnlyFile::defaultDirectory() {
  // Relative values are to be ignored, says the XDG base directory rule.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "tavrin";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = ::getpwuid(::geteuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') {
    return {};
  }
  return std::filesystem::path(home) / ".local/share/tavrin";
}

std::expected<std::optional<Bytes>, MacKeychainError> OwnerOnlyFile::read(std::size_t limit) const {
  auto directory = openDirectory(directory_, false);
  if (!directory) {
    return std::unexpected(directory.error());
  }
  if (directory->get() < 0) {
    return std::optional<Bytes>();
  }
  if (auto folder = checkOwnedByUsAlone(directory->get(), S_IFDIR); !folder) {
    return std::unexpected(folder.error());
  }
  // O_NONBLOCK: a pipe in the file's place is refused below instead of
  // waiting for a writer.
  FileDescriptor fd(::openat(directory->get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return std::optional<Bytes>();
    }
    return std::unexpected(errno == ELOOP || errno == EACCES ? permissionError() : ioError());
  }
  if (auto file = checkOwnedByUsAlone(fd.get(), S_IFREG); !file) {
    return std::unexpected(file.error());
  }
  Bytes buffer(limit);
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      crypto::wipe(buffer);
      return std::unexpected(ioError());
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  buffer.resize(length);
  return std::optional<Bytes>(std::move(buffer));
}

std::expected<void, MacKeychainError> OwnerOnlyFile::write(ByteView content) const {
  auto directory = openDirectory(directory_, true);
  if (!directory) {
    return std::unexpected(directory.error());
  }
  const int folder = directory->get();
  if (auto owned = checkOwnedByUsAlone(folder, S_IFDIR); !owned) {
    return owned;
  }
  const std::string prefix = name_ + temporarySuffix;
  removeLeftovers(folder, prefix);
  auto temporary = createTemporary(folder, prefix);
  if (!temporary) {
    return std::unexpected(temporary.error());
  }
  auto& [temporaryName, fd] = *temporary;
  const bool written = writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  if (!written || !fd.close() || ::renameat(folder, temporaryName.c_str(), folder, name_.c_str()) != 0) {
    ::unlinkat(folder, temporaryName.c_str(), 0);
    return std::unexpected(ioError());
  }
  // The rename itself must reach the disk too.
  if (::fsync(folder) != 0) {
    return std::unexpected(ioError());
  }
  return {};
}

std::expected<void, MacKeychainError> OwnerOnlyFile::remove() const {
  auto directory = openDirectory(directory_, false);
  if (!directory) {
    return std::unexpected(directory.error());
  }
  const int folder = directory->get();
  if (folder < 0) {
    return {};
  }
  removeLeftovers(folder, name_ + temporarySuffix);
  if (::unlinkat(folder, name_.c_str(), 0) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected(ioError());
  }
  if (::fsync(folder) != 0) {
    return std::unexpected(ioError());
  }
  return {};
}

}  // namespace tavrin
