/*
 * Reads motion samples from CSV text line by line, all or nothing: the first bad line ends the
 * parse with an error and the samples read so far are discarded.
 */
#include "tools/watch/MotionCsv.h"

#include <QStringList>

namespace tavrin::watchtool {

std::expected<std::vector<MotionSample>, QString> parseMotionCsv(const QString& text) {
  std::vector<MotionSample> samples;
  const QStringList lines = text.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString line = lines[n].trimmed();
    if (line.isEmpty() || line.startsWith('#') || line.startsWith(QLatin1String("timestamp"))) {
      continue;
    }
    const QStringList fields = line.split(',');
    double values[7];
    bool ok = fields.size() == 7;
    // Stops at the first field that is not a number; a wrong field count keeps it from starting,
    // so no missing field is read.
    for (qsizetype i = 0; ok && i < 7; ++i) {
      values[i] = fields[i].trimmed().toDouble(&ok);
    }
    MotionSample sample;
    if (ok) {
      sample.timestamp = values[0];
      sample.rotationRate = Vector3{values[1], values[2], values[3]};
      sample.gravity = Vector3{values[4], values[5], values[6]};
    }
    if (!ok || !sample.isFinite()) {
      return std::unexpected(QStringLiteral("line %1 is not a motion sample of 7 numbers").arg(n + 1));
    }
    samples.push_back(sample);
  }
  return samples;
}

}  // namespace tavrin::watchtool
