#pragma once

#include <QString>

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

  // Where the file was written; empty when cancelled or failed. The write
  // is atomic: a failure leaves any file already at that place untouched.
  QString exportText(const QString& text, const QString& suggestedName) const;

  static bool write(const QString& text, const QString& path);

 private:
  SaveLocation askWhere_;
};

}  // namespace tavrin
