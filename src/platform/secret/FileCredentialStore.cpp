/*
 * Turns a credential into bytes and back around one owner-only file, which does the permission
 * checks and the replacing. Encoded bytes held here are wiped after use, as they contain the
 * secret.
 */
#include "platform/secret/FileCredentialStore.h"

#include "protocol/Crypto.h"

#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

namespace tavrin {

namespace {

std::string fileNameFor(const std::string& service, const std::string& account) {
  if (!OwnerOnlyFile::isPlainName(service) || !OwnerOnlyFile::isPlainName(account)) {
    throw std::invalid_argument("credential file names take letters, digits, '.', '-' and '_' only");
  }
  // For example, "app" and "main" give "app.main".
  return service + "." + account;
}

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path directory, const std::string& service,
                                         const std::string& account)
    : file_(std::move(directory), fileNameFor(service, account)) {}

std::filesystem::path FileCredentialStore::defaultDirectory() {
  return OwnerOnlyFile::defaultDirectory();
}

std::expected<std::optional<PairingCredential>, MacKeychainError> FileCredentialStore::load() {
  // One byte more than a credential is enough to tell a wrong size.
  auto read = file_.read(valueLength + 1);
  if (!read) {
    return std::unexpected(read.error());
  }
  // A missing file is a normal answer, an empty optional; errors are kept for files that cannot be
  // read or decoded.
  if (!*read) {
    return std::optional<PairingCredential>();
  }
  // A reference, so that the wipe below clears the buffer itself and not a copy. It runs before
  // the result is checked, covering failed decoding too.
  Bytes& bytes = **read;
  auto credential = decode(bytes);
  crypto::wipe(bytes);
  if (!credential) {
    return std::unexpected(credential.error());
  }
  return std::optional<PairingCredential>(std::move(*credential));
}

std::expected<void, MacKeychainError> FileCredentialStore::save(const PairingCredential& credential) {
  auto value = encode(credential);
  auto written = file_.write(value);
  // Wiped whether or not the write succeeded.
  crypto::wipe(value);
  return written;
}

// A credential that load refuses can still be reset.
std::expected<void, MacKeychainError> FileCredentialStore::remove() {
  return file_.remove();
}

}  // namespace tavrin
