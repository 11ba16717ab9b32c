#pragma once

#include "watchcore/MotionSample.h"

#include <QString>

#include <expected>
#include <vector>

namespace tavrin::watchtool {

// Motion samples from CSV text, one a line:
//   timestamp,rotationX,rotationY,rotationZ,gravityX,gravityY,gravityZ
// seconds, radians per second and g. Blank lines, lines starting with '#'
// and a header line starting with "timestamp" are skipped. The error names
// the first line that is not a sample.
std::expected<std::vector<MotionSample>, QString> parseMotionCsv(const QString& text);

}  // namespace tavrin::watchtool
