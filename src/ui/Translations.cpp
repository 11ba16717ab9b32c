#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tavrin {

namespace {

// Statuses the Bluetooth transport sets as they are; shownStatus() puts
// them through the "Status" context, so they are listed here for lupdate.
[[maybe_unused]] constexpr const char* transportStatuses[] = {
    QT_TRANSLATE_NOOP("Status", "Bluetooth unavailable or off"),
    QT_TRANSLATE_NOOP("Status", "Bluetooth permission required"),
    QT_TRANSLATE_NOOP("Status", "Waiting for watch"),
};

}  // namespace

void useTranslations(const QLocale& locale) {
  static QTranslator qtTexts;
  static QTranslator translator;
  QCoreApplication::removeTranslator(&qtTexts);
  QCoreApplication::removeTranslator(&translator);
  // Qt's own texts (the save dialog, standard buttons), from the system's
  // Qt translations; English needs none.
  if (qtTexts.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts);
  }
  // Built into the program from translations/*.ts.
  const QString folder = QStringLiteral(":/i18n");
  if (translator.load(locale, QStringLiteral("tavrin"), QStringLiteral("_"), folder) ||
      translator.load(QStringLiteral("tavrin_en"), folder)) {
    QCoreApplication::installTranslator(&translator);
  }
}

}  // namespace tavrin
