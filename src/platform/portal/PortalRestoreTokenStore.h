#pragma once

#include "platform/secret/OwnerOnlyFile.h"

#include <QString>

#include <cstddef>

namespace tavrin {

class UserDefaults;

// The portal's restore token is a standing grant to move the pointer
// without asking: it is kept in a file only its owner may read, never in the
// settings file, which others may read. Versions before this one kept it in
// the settings under `legacySettingsKey`; migrate() moves it out.
class PortalRestoreTokenStore {
 public:
  static inline const QString legacySettingsKey = QStringLiteral("PortalRestoreToken");
  static constexpr const char* fileName = "portal-restore-token";
  // Tokens are short (a UUID in practice); anything longer is not one.
  static constexpr std::size_t maxLength = 1024;

  explicit PortalRestoreTokenStore(OwnerOnlyFile file);
  // In $XDG_DATA_HOME/tavrin (or ~/.local/share/tavrin), beside the
  // credential file.
  static PortalRestoreTokenStore inDefaultPlace();

  // A token found in `settings` is written to the file (unless the file
  // already holds a newer one) and taken out of the settings, which are
  // written at once. The token is kept in memory even when the file cannot
  // be written, so this session still uses it.
  void migrate(UserDefaults& settings);

  // Empty when there is none or it cannot be read.
  QString load() const;
  // False when the file could not be written (the token still serves this
  // session).
  bool save(const QString& token);
  // Removes the token, from the file and from memory.
  void forget();

 private:
  OwnerOnlyFile file_;
  QString unsaved_;
};

}  // namespace tavrin
