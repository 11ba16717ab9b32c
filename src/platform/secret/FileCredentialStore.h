#pragma once

#include "platform/secret/OwnerOnlyFile.h"
#include "protocol/MacCredentialStore.h"

#include <filesystem>
#include <string>

namespace tavrin {

// The credential in a file only its owner may read (OwnerOnlyFile), for a
// session without a Secret Service: a crash while saving leaves either the
// old or the new credential, never part of one.
class FileCredentialStore final : public MacCredentialStore {
 public:
  // One file per service and account, named after both; the names may hold
  // letters, digits, '.', '-' and '_' only (else std::invalid_argument).
  FileCredentialStore(std::filesystem::path directory, const std::string& service, const std::string& account);

  // $XDG_DATA_HOME/tavrin, or ~/.local/share/tavrin.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& file() const { return file_.path(); }

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override;
  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override;
  std::expected<void, MacKeychainError> remove() override;

 private:
  OwnerOnlyFile file_;
};

}  // namespace tavrin
