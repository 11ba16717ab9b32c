#pragma once

namespace tavrin {

// What a pairing step changed that the user should hear of.
enum class PairingNews {
  codeShown,
  locked,              // five failures: only a reset opens pairing again
  settingsUnwritable,  // the lockout cannot be saved, so pairing stays closed
  confirmOnWatch,      // the owner's `begin` was answered
  wrongCode,           // a wrong response inside the attempt: the watch may send the code again
  failed,              // another failure while a code is shown
  notSaved,            // the right code, but the store would not keep the credential
  completed,           // the credential is stored: sessions under the old one end
  reset,               // credential, paired central, lockout and attempt are gone
  resetRefused,        // the store kept the credential; nothing changed
};

}  // namespace tavrin
