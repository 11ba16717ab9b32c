/*
 * Asks for a path and writes the text there as UTF-8; cancelling and failing both return an empty
 * string.
 */
#include "ui/DiagnosticsExporter.h"

#include <QSaveFile>

namespace tavrin {

QString DiagnosticsExporter::exportText(const QString& text, const QString& suggestedName) const {
  const QString path = askWhere_ ? askWhere_(suggestedName) : QString();
  if (path.isEmpty() || !write(text, path)) {
    return {};
  }
  return path;
}

bool DiagnosticsExporter::write(const QString& text, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  // A short write is discarded, so commit never replaces the target with a truncated report.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace tavrin
