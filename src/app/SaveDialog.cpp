/*
 * Starts a save dialog in a folder that exists and returns Qt's answer unchanged.
 */
#include "app/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QObject>
#include <QStandardPaths>

namespace tavrin {

QString askWhereToSave(const QString& suggestedName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Qt can name a documents folder that was never created; home is the fallback.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return QFileDialog::getSaveFileName(nullptr, QObject::tr("Export diagnostics"), folder + '/' + suggestedName,
                                      QObject::tr("Plain text (*.txt)"));
}

}  // namespace tavrin
