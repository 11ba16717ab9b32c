#pragma once

#include <QString>

namespace tavrin {

// The receiver's status as this desktop shows it: the few texts that speak
// of a Mac or its Accessibility permission are told the Linux way.
QString shownStatus(const QString& status);

}  // namespace tavrin
