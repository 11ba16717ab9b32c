#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <utility>

namespace tavrin {

// Saves the diagnostics report where the user chooses.
class DiagnosticsExporter {
 public:
  // Asks for a file name, starting from the suggested one; empty when the
  // user cancelled.
  using SaveLocation = std::function<QString(const QString& suggestedName)>;

  explicit DiagnosticsExporter(SaveLocation askWhere) : askWhere_(std::move(askWhere)) {}

  // Where the file was written (empty when the user cancelled), or why it
  // was not.
  std::expected<QString, QString> exportText(const QString& text, const QString& suggestedName) const;

  // Writes a new file beside `path` and renames it over `path`: a failure
  // leaves what was there untouched, and a symbolic link at `path` is
  // replaced, never followed, so a link planted there cannot aim the
  // report at another file. Refuses a folder, a device or pipe, and a
  // folder anyone may rename files in; the error says why, for the user.
  static std::expected<void, QString> write(const QString& text, const QString& path);

 private:
  SaveLocation askWhere_;
};

}  // namespace tavrin
