#include "ui/Translations.h"

#include <QCoreApplication>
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
  static QTranslator translator;
  QCoreApplication::removeTranslator(&translator);
  // Built into the program from translations/*.ts.
  const QString folder = QStringLiteral(":/i18n");
  if (translator.load(locale, QStringLiteral("tavrin"), QStringLiteral("_"), folder) ||
      translator.load(QStringLiteral("tavrin_en"), folder)) {
    QCoreApplication::installTranslator(&translator);
  }
}

}  // namespace tavrin
