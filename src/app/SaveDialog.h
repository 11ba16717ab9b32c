#pragma once

#include <QString>

namespace tavrin {

// Asks where the diagnostics report goes, starting in the documents folder
// with `suggestedName`; empty when the user cancels.
QString askWhereToSave(const QString& suggestedName);

}  // namespace tavrin
