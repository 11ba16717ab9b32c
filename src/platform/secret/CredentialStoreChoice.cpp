/*
 * Picks the kind of credential store and builds it as a pair: the chosen store, plus a function
 * that makes the other kind when a removal needs it. The choice is passed in as a value, so
 * building a store does not probe for the chosen kind again.
 */
#include "platform/secret/CredentialStoreChoice.h"

#include "platform/secret/ChosenCredentialStore.h"
#include "platform/secret/FileCredentialStore.h"
#include "platform/secret/SecretServiceStore.h"

#include <filesystem>

namespace tavrin {

CredentialStoreKind chooseCredentialStore() {
  return SecretServiceStore::isReachable() ? CredentialStoreKind::secretService : CredentialStoreKind::file;
}

std::unique_ptr<MacCredentialStore> makeCredentialStore(CredentialStoreKind kind) {
  return makeCredentialStore(kind, SecretServiceStore::defaultService, SecretServiceStore::defaultAccount);
}

std::unique_ptr<MacCredentialStore> makeCredentialStore(CredentialStoreKind kind, const std::string& service,
                                                        const std::string& account) {
  if (kind == CredentialStoreKind::secretService) {
    return std::make_unique<ChosenCredentialStore>(
        std::make_unique<SecretServiceStore>(service, account),
        [service, account]() -> std::unique_ptr<MacCredentialStore> {
          const auto directory = FileCredentialStore::defaultDirectory();
          // Without a usable home there is no file store to clear, and removal then rests on the
          // Secret Service alone.
          if (directory.empty()) {
            return nullptr;
          }
          return std::make_unique<FileCredentialStore>(directory, service, account);
        });
  }
  return std::make_unique<ChosenCredentialStore>(
      std::make_unique<FileCredentialStore>(FileCredentialStore::defaultDirectory(), service, account),
      [service, account]() -> std::unique_ptr<MacCredentialStore> {
        // Checked at each removal, not when the store is built, so a keyring started since then is
        // cleared too.
        if (!SecretServiceStore::isReachable()) {
          return nullptr;
        }
        return std::make_unique<SecretServiceStore>(service, account);
      });
}

std::string credentialStoreReportLine(CredentialStoreKind kind) {
  return kind == CredentialStoreKind::secretService ? "credential_store=secret-service" : "credential_store=file";
}

}  // namespace tavrin
