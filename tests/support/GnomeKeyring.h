#pragma once

#include "protocol/Bytes.h"
#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

// GLib's headers stay out of Qt code: gio names a member "signals".
class BusConnection;

// A real gnome-keyring-daemon (secrets component only) on a private bus,
// with its own HOME and XDG folders. It creates and unlocks the login
// keyring with the test password; no prompter can be reached, so anything
// that needs the user's answer is dismissed. The test's calls go through
// one connection and one session for the daemon's whole life: a new
// connection whose first call comes in before the daemon has set up its
// caller can make gnome-keyring-daemon abort (its known fault with
// callers that connect anew for each call).
class GnomeKeyring {
 public:
  GnomeKeyring(const std::string& busAddress, const std::filesystem::path& directory, const std::string& password);
  ~GnomeKeyring();
  GnomeKeyring(const GnomeKeyring&) = delete;
  GnomeKeyring& operator=(const GnomeKeyring&) = delete;

  pid_t pid() const { return daemon_->pid(); }
  // Ends the daemon and waits until the bus has dropped its name.
  void stop();

  // Object paths of the items whose attributes include these, locked or not.
  std::vector<std::string> itemPaths(const std::vector<std::pair<std::string, std::string>>& attributes);
  std::string itemLabel(const std::string& itemPath);
  std::vector<std::pair<std::string, std::string>> itemAttributes(const std::string& itemPath);
  // The item's secret and its content type, read through a plain session.
  std::pair<Bytes, std::string> itemSecret(const std::string& itemPath);

  // Creates an item in the default collection, as another program might,
  // replacing one with the same attributes.
  void plantItem(const std::vector<std::pair<std::string, std::string>>& attributes, ByteView secret,
                 const std::string& label);

  void lockDefaultCollection();
  // Unlocks with the keyring password through gnome-keyring's own
  // interface, as the login screen does, so no prompt is involved.
  void unlockDefaultCollection();
  bool defaultCollectionLocked();

 private:
  std::string defaultCollection();
  std::string defaultAlias();
  std::string plainSession();

  std::string busAddress_;
  std::string password_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<BusConnection> bus_;
  std::string session_;
};

}  // namespace tavrin::test
