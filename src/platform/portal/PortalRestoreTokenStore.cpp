/*
 * Keeps one token in an owner-only file, with a copy in memory standing in when a write fails.
 * load() looks at that copy before the file, so save() and forget() must update both. A token
 * still in the settings is invisible to load() until migrate() has run.
 */
#include "platform/portal/PortalRestoreTokenStore.h"

#include "settings/UserDefaults.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

PortalRestoreTokenStore::PortalRestoreTokenStore(OwnerOnlyFile file) : file_(std::move(file)) {}

PortalRestoreTokenStore PortalRestoreTokenStore::inDefaultPlace() {
  return PortalRestoreTokenStore(OwnerOnlyFile(OwnerOnlyFile::defaultDirectory(), fileName));
}

void PortalRestoreTokenStore::migrate(UserDefaults& settings) {
  if (!settings.contains(legacySettingsKey)) {
    return;
  }
  const QString legacy = settings.value(legacySettingsKey).toString();
  if (!legacy.isEmpty() && load().isEmpty()) {
    save(legacy);
  }
  settings.remove(legacySettingsKey);
  settings.sync();
}

QString PortalRestoreTokenStore::load() const {
  if (!unsaved_.isEmpty()) {
    return unsaved_;
  }
  // Reading one byte past the limit exposes an overlong file: 1024 bytes are accepted, while a
  // longer file yields 1025 and counts as no token.
  const auto read = file_.read(maxLength + 1);
  if (!read || !*read || (*read)->size() > maxLength) {
    return {};
  }
  const Bytes& bytes = **read;
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool PortalRestoreTokenStore::save(const QString& token) {
  const QByteArray bytes = token.toUtf8();
  const bool saved =
      file_.write(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())))
          .has_value();
  // A successful write must clear the copy left by an earlier failed one, or load() would keep
  // returning that older token.
  unsaved_ = saved ? QString() : token;
  return saved;
}

void PortalRestoreTokenStore::forget() {
  unsaved_.clear();
  static_cast<void>(file_.remove());  // a file that cannot go is refused again next time
}

}  // namespace tavrin
