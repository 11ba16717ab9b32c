/*
 * Creates the QML windows over a hub and drives them as a user would. panel() and setup() build
 * their window on the first call and return the same one afterwards, so whatever a window takes at
 * creation, such as bluetooth, must be set before that call. item() finds controls by objectName
 * in the page and its popups, and click() uses it to aim real mouse events.
 */
#include "ui/UiViews.h"

#include "ui/LicenceNotices.h"
#include "ui/ViewLoader.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace tavrin::test {

// Each export takes the next path from saveAnswers when it runs; with none left it gets an empty
// path.
UiViews::UiViews(QString noticesPath)
    : settings(hub.hub(), "0.1.0 (test)", [] { return QStringLiteral("credential_store=file"); },
               DiagnosticsExporter([this](const QString&) { return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst(); })),
      licences(noticesPath.isEmpty() ? QString::fromLatin1(LicenceNotices::resourcePath) : noticesPath) {
  prepareViews(engine);
}

// Members go in reverse order of declaration: the windows first, then the engine, then the models
// the windows read.
UiViews::~UiViews() = default;

QQuickWindow* UiViews::show(QQuickWindow* window) {
  if (window == nullptr) return nullptr;
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  return window;
}

// byTray counts only when the window is created. A panel that was closed is returned as it is,
// still hidden.
QQuickWindow& UiViews::panel(bool byTray) {
  if (!panel_) {
    QString error;
    panel_.reset(createWindow(engine, "StatusPanelWindow.qml",
                              {{"receiver", QVariant::fromValue<QObject*>(&hub.hub())},
                               {"flow", QVariant::fromValue<QObject*>(&flow)},
                               {"shell", QVariant::fromValue<QObject*>(&shell)},
                               {"byTray", byTray}},
                              &error));
    if (!panel_) throw std::runtime_error("StatusPanelWindow.qml: " + error.toStdString());
    show(panel_.get());
  }
  return *panel_;
}

QQuickWindow& UiViews::setup() {
  if (!setup_) {
    QString error;
    setup_.reset(createWindow(engine, "SetupWindow.qml",
                              {{"receiver", QVariant::fromValue<QObject*>(&hub.hub())},
                               {"flow", QVariant::fromValue<QObject*>(&flow)},
                               {"settings", QVariant::fromValue<QObject*>(&settings)},
                               {"licences", QVariant::fromValue<QObject*>(&licences)},
                               {"bluetooth", QVariant::fromValue<QObject*>(bluetooth)}},
                              &error));
    if (!setup_) throw std::runtime_error("SetupWindow.qml: " + error.toStdString());
  }
  // Runs on each call while the window is hidden, so calling setup() after a close opens it again
  // through its own present.
  if (setup_ && !setup_->isVisible()) {
    QMetaObject::invokeMethod(setup_.get(), "present");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(setup_.get()));
  }
  return *setup_;
}

namespace {

// Through the visual tree too: delegates of a Repeater are only there.
QQuickItem* findVisual(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findVisual(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* UiViews::item(QQuickWindow& window, const QString& name) const {
  if (auto* found = window.contentItem()->findChild<QQuickItem*>(name)) return found;
  if (auto* found = findVisual(window.contentItem(), name)) return found;
  // Popups (sheets, alerts) live in the window's overlay, or as QObject
  // children of the item that declares them.
  for (QObject* object : window.findChildren<QObject*>(name)) {
    if (auto* found = qobject_cast<QQuickItem*>(object)) return found;
    // A popup is no item itself, so its content item stands in for it.
    if (auto* popupItem = object->property("contentItem").value<QQuickItem*>()) return popupItem;
  }
  return nullptr;
}

// A name that matches no popup also gives false, the same answer as a closed one.
bool UiViews::popupProperty(QQuickWindow& window, const QString& name, const char* property) const {
  for (QObject* object : window.findChildren<QObject*>(name)) {
    if (object->inherits("QQuickPopup")) return object->property(property).toBool();
  }
  return false;
}

// A failed assertion leaves only this function; the calling test goes on.
void UiViews::click(QQuickWindow& window, const QString& name) {
  QQuickItem* target = item(window, name);
  ASSERT_NE(target, nullptr) << name.toStdString();
  ASSERT_TRUE(shown(target)) << name.toStdString() << " is not visible";
  // Arrive by Tab first, as a keyboard user would: that scrolls it into view
  // (a user with a mouse scrolls with the wheel).
  target->setFocus(false);
  target->forceActiveFocus(Qt::TabFocusReason);
  // Lets the scrolling take effect before the centre is measured, or the press could land where
  // the item used to be.
  QCoreApplication::processEvents();
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  // With UI_DEBUG set, prints the chain of items under the point, which shows what covers a
  // target.
  if (qEnvironmentVariableIsSet("UI_DEBUG")) {
    QQuickItem* at = window.contentItem();
    QString chain;
    while (at) {
      chain += QString::fromLatin1(at->metaObject()->className()) + "(" + at->objectName() + ") > ";
      const QPointF local = at->mapFromScene(centre);
      at = at->childAt(local.x(), local.y());
    }
    fprintf(stderr, "click %s at %f,%f: %s\n", qPrintable(name), centre.x(), centre.y(), qPrintable(chain));
  }
  QTest::mousePress(&window, Qt::LeftButton, {}, centre.toPoint());
  QCoreApplication::processEvents();
  QTest::mouseRelease(&window, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace tavrin::test
