#include "settings/UserDefaults.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace tavrin {

UserDefaults::UserDefaults() : settings_(std::make_unique<QSettings>()) {}

UserDefaults::UserDefaults(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

QVariant UserDefaults::value(const QString& key) const {
  return settings_->value(key);
}

bool UserDefaults::contains(const QString& key) const {
  return settings_->contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  removeAbandonedLock();
  settings_->setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
  removeAbandonedLock();
  settings_->remove(key);
}

bool UserDefaults::sync() {
  removeAbandonedLock();
  settings_->sync();
  if (settings_->status() == QSettings::NoError) {
    return true;
  }
  // QSettings keeps the first error it met, reading or writing, for good:
  // its status cannot tell whether this write failed. Carry every value into
  // a fresh object and write from there; its status is this write's.
  auto fresh = std::make_unique<QSettings>(settings_->fileName(), settings_->format());
  for (const QString& key : settings_->allKeys()) {
    fresh->setValue(key, settings_->value(key));
  }
  settings_ = std::move(fresh);
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

double UserDefaults::doubleValue(const QString& key, double fallback) const {
  bool converts = false;
  const double value = settings_->value(key).toDouble(&converts);
  return converts ? value : fallback;
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
  const QVariant value = settings_->value(key);
  if (!value.isValid()) {
    return fallback;
  }
  if (value.typeId() == QMetaType::Bool) {
    return value.toBool();
  }
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("yes")) {
    return true;
  }
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  return isNumber && number != 0;
}

// QSettings guards its file with a lock file named after it while it writes.
// A process killed between creating that lock and writing its owner into it
// leaves an empty one, which Qt honours for 30 s: the next write would block
// the main thread that long. A live writer fills its lock in microseconds,
// so an unreadable lock a second old was abandoned; wait out the rest of
// that second at most, then clear it.
void UserDefaults::removeAbandonedLock() {
  if (settings_->fileName().isEmpty()) {
    return;
  }
  const QString path = settings_->fileName() + QStringLiteral(".lock");
  QLockFile lock(path);
  const auto unreadable = [&] {
    qint64 pid = 0;
    QString hostname;
    QString application;
    return QFileInfo::exists(path) && !lock.getLockInfo(&pid, &hostname, &application);
  };
  if (!unreadable()) {
    return;
  }
  constexpr qint64 abandonedAfterMs = 1000;
  const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
  std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<qint64>(abandonedAfterMs - age, 0, abandonedAfterMs)));
  if (unreadable()) {
    lock.removeStaleLockFile();
  }
}

}  // namespace tavrin
