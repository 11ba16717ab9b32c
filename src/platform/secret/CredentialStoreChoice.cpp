#include "platform/secret/CredentialStoreChoice.h"

#include "platform/secret/FileCredentialStore.h"
#include "platform/secret/SecretServiceStore.h"

namespace tavrin {

CredentialStoreKind chooseCredentialStore() {
  return SecretServiceStore::isReachable() ? CredentialStoreKind::secretService : CredentialStoreKind::file;
}

std::unique_ptr<MacCredentialStore> makeCredentialStore(CredentialStoreKind kind) {
  if (kind == CredentialStoreKind::secretService) {
    return std::make_unique<SecretServiceStore>();
  }
  return std::make_unique<FileCredentialStore>(FileCredentialStore::defaultDirectory(),
                                               SecretServiceStore::defaultService,
                                               SecretServiceStore::defaultAccount);
}

std::string credentialStoreReportLine(CredentialStoreKind kind) {
  return kind == CredentialStoreKind::secretService ? "credential_store=secret-service" : "credential_store=file";
}

}  // namespace tavrin
