/*
 * Opens the save dialog under the C locale and again in German, gathers the texts shown each time
 * and reports those that are the same in both. The call that opens the dialog returns only once it
 * is closed, so a timer started beforehand reads it from within its event loop and then rejects
 * it. The translations in use are shared by the whole program, so they are set before each opening
 * and put back afterwards.
 */
#include "app/SaveDialog.h"

#include "ui/Translations.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace {

// Every text of a widget tree a user reads: titles, labels, buttons,
// choices, column heads, hints.
void collectTexts(QWidget* widget, std::set<QString>& into) {
  const auto add = [&](const QString& text) {
    QString plain = text;
    // Qt marks a keyboard shortcut with '&', so "&Save" and "Save" must count as the same text.
    plain.remove('&');
    if (!plain.trimmed().isEmpty()) into.insert(plain.trimmed());
  };
  if (!widget->isVisible()) return;
  if (widget->isWindow()) add(widget->windowTitle());
  add(widget->toolTip());
  if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
  if (auto* line = qobject_cast<QLineEdit*>(widget)) add(line->placeholderText());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
  }
  // A header view gets its captions from its model, so one without a model has nothing to read.
  if (auto* header = qobject_cast<QHeaderView*>(widget); header && header->model()) {
    for (int i = 0; i < header->count(); ++i) add(header->model()->headerData(i, header->orientation()).toString());
  }
  // children() also holds layouts and other objects that are not widgets, which the cast leaves
  // out.
  for (QObject* child : widget->children()) {
    if (auto* inner = qobject_cast<QWidget*>(child)) collectTexts(inner, into);
  }
}

// The real save dialog as the program opens it, read and then cancelled.
std::set<QString> saveDialogTexts(const QLocale& locale) {
  useTranslations(locale);
  std::set<QString> texts;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // The first ticks may come before the dialog is up; the timer then simply tries again 10 ms
    // later.
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopped before the dialog is read and closed, so the texts are collected once.
    poll.stop();
    collectTexts(dialog, texts);
    dialog->reject();
  });
  poll.start();
  const QString chosen = askWhereToSave(QStringLiteral("tavrin-diagnostics.txt"));
  EXPECT_TRUE(chosen.isEmpty());
  useTranslations(QLocale::c());
  return texts;
}

TEST(SaveDialogTests, german_noEnglishTextLeft) {
  const std::set<QString> english = saveDialogTexts(QLocale::c());
  const std::set<QString> german = saveDialogTexts(QLocale(QLocale::German, QLocale::Germany));
  // With an empty English set the loop below would pass without comparing anything.
  ASSERT_GT(english.size(), 8u) << "the dialog was read";
  EXPECT_TRUE(german.count(QString::fromUtf8("Diagnose exportieren"))) << "our own title";
  // Words German spells as English does.
  const std::set<QString> sameInGerman = {QStringLiteral("Name")};
  for (const QString& text : english) {
    // Folder and file names stay as they are; words are translated.
    const bool name = text.contains('/') || text.contains('.') || text == QDir::home().dirName() ||
                      sameInGerman.count(text);
    if (!name) {
      EXPECT_FALSE(german.count(text)) << "still English: " << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  // Qt chooses its platform while QApplication is constructed, so the default must be set before
  // that. A value already in the environment wins, for instance to watch the dialog on a real
  // screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
