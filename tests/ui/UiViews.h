#pragma once

#include "support/EventLoop.h"

#include "ui/LicencesModel.h"
#include "ui/SettingsModel.h"
#include "ui/SetupFlow.h"
#include "ui/UiHub.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrin::test {

// Stands in for the application's shell: counts what the views ask of it.
class RecordingShell : public QObject {
  Q_OBJECT
 public:
  int setupRequests = 0;
  int quitRequests = 0;
  Q_INVOKABLE void showSetup() { ++setupRequests; }
  Q_INVOKABLE void quit() { ++quitRequests; }
};

// The real views over a real hub, on whatever platform the test runs.
class UiViews {
 public:
  explicit UiViews(QString noticesPath = {});
  ~UiViews();

  QQuickWindow& panel(bool byTray = true);
  QQuickWindow& setup();

  // Items by objectName, in the windows and their popups.
  QQuickItem* item(QQuickWindow& window, const QString& name) const;
  static QString text(QQuickItem* item) { return item->property("text").toString(); }
  // For a text that follows its source a few times a second (the command count).
  static bool comesToShow(QQuickItem* item, const QString& wanted) {
    return runEventLoopUntil([&] { return text(item) == wanted; }, std::chrono::seconds(2));
  }
  // True only when the item and every item above it are visible.
  static bool shown(QQuickItem* item) { return item != nullptr && item->isVisible() && item->opacity() > 0; }

  // A sheet or alert, also while it is still fading in or out.
  bool popupOpen(QQuickWindow& window, const QString& name) const { return popupProperty(window, name, "visible"); }
  // Fully open: done fading in, ready for clicks.
  bool popupOpened(QQuickWindow& window, const QString& name) const { return popupProperty(window, name, "opened"); }

  // Presses the item's centre with the mouse.
  void click(QQuickWindow& window, const QString& name);

  UiHub hub;
  SetupFlow flow{hub.hub(), hub.defaults};
  // Where the export dialog "chooses" to save, one answer per export.
  QStringList saveAnswers;
  SettingsModel settings;
  LicencesModel licences;
  RecordingShell shell;
  // Why Bluetooth is not ready, when a test gives one.
  QObject* bluetooth = nullptr;
  QQmlEngine engine;

 private:
  bool popupProperty(QQuickWindow& window, const QString& name, const char* property) const;
  QQuickWindow* show(QQuickWindow* window);
  std::unique_ptr<QQuickWindow> panel_;
  std::unique_ptr<QQuickWindow> setup_;
};

}  // namespace tavrin::test
