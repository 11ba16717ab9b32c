/*
 * Reads a notices file, checks it strictly and splits it into paragraphs.
 */
#include "ui/LicenceNotices.h"

#include <QFile>
#include <QStringDecoder>

namespace tavrin::LicenceNotices {

std::optional<QStringList> paragraphs(const QString& text) {
  if (text.trimmed().isEmpty()) {
    return std::nullopt;
  }
  // For example, "a\n\n\n\nb" gives "a", an empty piece and "b".
  return text.split(QStringLiteral("\n\n"), Qt::KeepEmptyParts);
}

std::optional<QStringList> load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  // readAll reports no failure itself, so a partial read shows only here.
  if (file.error() != QFileDevice::NoError) {
    return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  // Meaningful only after decoding has run.
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return paragraphs(text);
}

}  // namespace tavrin::LicenceNotices
