#pragma once

#include "protocol/Bytes.h"
#include "protocol/MacKeychainError.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// One small file only its owner may read, for secrets kept outside a
// Secret Service. The folder is created 0700 and the file 0600; a write
// goes through a temporary file in the same folder that is synced and
// renamed over the old one, so a crash leaves either the old or the new
// content, never part of one.
//
// Anything other than a regular file and folder owned by us with no access
// for group or others is refused (`filePermissions`) rather than trusted.
// Every operation opens the folder once, refusing a link in its place, and
// works inside that handle from then on: swapping the folder or a file for a
// link between a check and its use cannot send a read, write or removal
// elsewhere.
class OwnerOnlyFile {
 public:
  // `name` may hold letters, digits, '.', '-' and '_' only, and not start
  // with '.' (else std::invalid_argument).
  OwnerOnlyFile(std::filesystem::path directory, std::string name);

  // $XDG_DATA_HOME/tavrin, or ~/.local/share/tavrin.
  static std::filesystem::path defaultDirectory();
  static bool isPlainName(const std::string& name);

  const std::filesystem::path& path() const { return path_; }

  // At most `limit` bytes of the file; nothing when there is no file. The
  // caller wipes what it got when it is a secret.
  std::expected<std::optional<Bytes>, MacKeychainError> read(std::size_t limit) const;
  std::expected<void, MacKeychainError> write(ByteView content) const;
  // Takes our file out of whatever folder holds it (never through a link):
  // a file that read refuses can still be removed.
  std::expected<void, MacKeychainError> remove() const;

 private:
  std::filesystem::path directory_;
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace tavrin
