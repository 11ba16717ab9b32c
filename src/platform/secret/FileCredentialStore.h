#pragma once

#include "protocol/MacCredentialStore.h"

#include <filesystem>
#include <string>

namespace tavrin {

// The credential in a file only its owner may read, for a session without a
// Secret Service. The folder is created 0700 and the file 0600; a save goes
// through a temporary file in the same folder that is synced and renamed
// over the old one, so a crash leaves either the old or the new credential,
// never part of one.
//
// Anything other than a regular file and folder owned by us with no access
// for group or others is refused (`filePermissions`) rather than trusted.
// Every operation opens the folder once, refusing a link in its place, and
// works inside that handle from then on: swapping the folder or a file for a
// link between a check and its use cannot send a read, write or removal
// elsewhere.
class FileCredentialStore final : public MacCredentialStore {
 public:
  // One file per service and account, named after both; the names may hold
  // letters, digits, '.', '-' and '_' only (else std::invalid_argument).
  FileCredentialStore(std::filesystem::path directory, const std::string& service, const std::string& account);

  // $XDG_DATA_HOME/tavrin, or ~/.local/share/tavrin.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& file() const { return file_; }

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override;
  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override;
  std::expected<void, MacKeychainError> remove() override;

 private:
  std::filesystem::path directory_;
  std::string fileName_;
  std::filesystem::path file_;
};

}  // namespace tavrin
