#pragma once

#include <QLocale>

namespace tavrin {

// Puts the program's texts in the language of `locale` where a translation
// ships (German), else in English, whose translation holds the plural forms
// ("1 command"). Qt's own texts follow from the system's Qt translations
// where they are installed. Replaces the one used before; views made afterwards, or
// retranslated, follow it.
void useTranslations(const QLocale& locale);

}  // namespace tavrin
