#pragma once

#include "protocol/MacCredentialStore.h"

#include <memory>
#include <string>

namespace tavrin {

enum class CredentialStoreKind { secretService, file };

// The Secret Service when one is reachable on the session bus, else the
// owner-only file. Asked once at start-up; every store the application makes
// then comes from the same kind, so they all address the same credential.
CredentialStoreKind chooseCredentialStore();

// Its remove() clears the item from both kinds (ChosenCredentialStore).
std::unique_ptr<MacCredentialStore> makeCredentialStore(CredentialStoreKind kind);
// The same kind of store for another item, found by its service and account
// (the watch emulator keeps its credential under a name of its own).
std::unique_ptr<MacCredentialStore> makeCredentialStore(CredentialStoreKind kind, const std::string& service,
                                                        const std::string& account);

// The diagnostics line telling the user where the credential is kept, in the
// report's key=value form: "credential_store=secret-service" or
// "credential_store=file".
std::string credentialStoreReportLine(CredentialStoreKind kind);

}  // namespace tavrin
