#include "ui/StatusText.h"

#include <QCoreApplication>

namespace tavrin {

QString shownStatus(const QString& status) {
  if (status == QLatin1String("Watch is controlling this Mac")) {
    return QCoreApplication::translate("Status", "Watch is controlling this computer");
  }
  if (status == QLatin1String("Accessibility required")) {
    return QCoreApplication::translate("Status", "Input access required");
  }
  return QCoreApplication::translate("Status", status.toUtf8().constData());
}

}  // namespace tavrin
