#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace tavrin {

// On Linux: no NSUserDefaults; an INI file through QSettings.
// The program's user defaults: one INI file under the XDG config folder.
// Reads stored Booleans and numbers as user defaults do, and clears a lock
// file that a killed writer abandoned before every write, so such a crash
// never blocks the next write for Qt's 30 s. Main thread only.
class UserDefaults {
 public:
  // ~/.config/<organization>/<application>.conf
  UserDefaults();
  // An INI file of the caller's choosing (tests, tools).
  explicit UserDefaults(const QString& fileName);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Writes pending changes to the file; false when the file could not be
  // written (the value in memory stays).
  bool sync();

  // A number stored as a number or as text that reads as one; else `fallback`.
  double doubleValue(const QString& key, double fallback) const;
  // true, yes or a non-zero number is on; absent is `fallback`; any other
  // text is off, so a corrupt value never switches something on.
  bool boolValue(const QString& key, bool fallback = false) const;

  QString fileName() const { return settings_->fileName(); }

 private:
  void removeAbandonedLock();

  std::unique_ptr<QSettings> settings_;
};

}  // namespace tavrin
