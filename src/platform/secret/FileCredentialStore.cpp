#include "platform/secret/FileCredentialStore.h"

#include "protocol/Crypto.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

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

bool isPlainName(const std::string& name) {
  return !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // close() reports write-back errors that write() did not.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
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

bool syncDirectory(const std::filesystem::path& directory) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool ownedByUsAlone(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & groupOrOther) == 0;
}

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path directory, const std::string& service,
                                         const std::string& account)
    : directory_(std::move(directory)) {
  if (!isPlainName(service) || !isPlainName(account)) {
    throw std::invalid_argument("credential file names take letters, digits, '.', '-' and '_' only");
  }
  file_ = directory_ / (service + "." + account);
}

std::filesystem::path FileCredentialStore::defaultDirectory() {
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

std::expected<void, MacKeychainError> FileCredentialStore::ensureDirectory() const {
  if (directory_.empty() || !directory_.is_absolute()) {
    return std::unexpected(ioError());
  }
  std::error_code error;
  std::filesystem::create_directories(directory_.parent_path(), error);
  // mkdir honours the umask, which can only take bits away from 0700.
  if (::mkdir(directory_.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return std::unexpected(ioError());
  }
  struct stat info{};
  if (::lstat(directory_.c_str(), &info) != 0) {
    return std::unexpected(ioError());
  }
  if (!S_ISDIR(info.st_mode) || !ownedByUsAlone(info)) {
    return std::unexpected(permissionError());
  }
  return {};
}

std::expected<std::optional<PairingCredential>, MacKeychainError> FileCredentialStore::load() {
  FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::optional<PairingCredential>();
    }
    return std::unexpected(errno == ELOOP || errno == EACCES ? permissionError() : ioError());
  }
  struct stat fileInfo{};
  struct stat directoryInfo{};
  if (::fstat(fd.get(), &fileInfo) != 0 || ::lstat(directory_.c_str(), &directoryInfo) != 0) {
    return std::unexpected(ioError());
  }
  if (!S_ISREG(fileInfo.st_mode) || !ownedByUsAlone(fileInfo) || !S_ISDIR(directoryInfo.st_mode) ||
      !ownedByUsAlone(directoryInfo)) {
    return std::unexpected(permissionError());
  }
  // One byte more than a credential is enough to tell a wrong size.
  std::array<std::uint8_t, valueLength + 1> buffer{};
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
  auto credential = decode(ByteView(buffer.data(), length));
  crypto::wipe(buffer);
  if (!credential) {
    return std::unexpected(credential.error());
  }
  return std::optional<PairingCredential>(std::move(*credential));
}

std::expected<void, MacKeychainError> FileCredentialStore::save(const PairingCredential& credential) {
  if (auto ready = ensureDirectory(); !ready) {
    return ready;
  }
  removeLeftovers();
  std::string temporary = file_.string() + temporarySuffix + "XXXXXX";
  // mkostemp creates the file 0600 before a single byte is in it.
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(ioError());
  }
  auto value = encode(credential);
  const bool written = writeAll(fd.get(), value) && ::fsync(fd.get()) == 0;
  crypto::wipe(value);
  if (!written || !fd.close() || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(ioError());
  }
  // The rename itself must reach the disk too.
  if (!syncDirectory(directory_)) {
    return std::unexpected(ioError());
  }
  return {};
}

std::expected<void, MacKeychainError> FileCredentialStore::remove() {
  removeLeftovers();
  if (::unlink(file_.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return {};
    }
    return std::unexpected(ioError());
  }
  if (!syncDirectory(directory_)) {
    return std::unexpected(ioError());
  }
  return {};
}

// A crash between creating a temporary file and renaming it leaves the file
// behind, perhaps with the key in it: the next save or removal clears it.
void FileCredentialStore::removeLeftovers() const {
  const std::string prefix = file_.filename().string() + temporarySuffix;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (entry.path().filename().string().starts_with(prefix)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace tavrin
