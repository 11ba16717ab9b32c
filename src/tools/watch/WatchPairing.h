#pragma once

#include "protocol/MacCredentialStore.h"
#include "tools/watch/StepLog.h"
#include "tools/watch/WatchLink.h"

#include <QString>

namespace tavrin::watchtool {

// The watch's side of pairing: begin with a fresh nonce, derive the
// credential from the code and the receiver's challenge, answer with the
// confirmation code, and keep the credential once the receiver completes.
// Exit status 0 only for `complete`.
int runPairing(WatchLink& link, const QString& code, MacCredentialStore& store, StepLog& log);

}  // namespace tavrin::watchtool
