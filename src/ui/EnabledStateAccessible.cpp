#include "ui/EnabledStateAccessible.h"

#include <QAccessible>
#include <QQuickItem>

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace tavrin {

namespace {

// Qt Quick's own item interface, with the item's enabled state added.
class EnabledStateAccessible : public QAccessibleQuickItem {
 public:
  using QAccessibleQuickItem::QAccessibleQuickItem;

  // A heading made of an item around its text (Qt 6.4 keeps a text item's
  // own role) has its name as its text: Orca 48 speaks a heading's text, not
  // its name.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && namedHeading()) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleQuickItem::interface_cast(type);
  }
  QString text(int startOffset, int endOffset) const override {
    if (!namedHeading()) return QAccessibleQuickItem::text(startOffset, endOffset);
    return QAccessibleQuickItem::text(QAccessible::Name).mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override {
    if (!namedHeading()) return QAccessibleQuickItem::characterCount();
    return int(QAccessibleQuickItem::text(QAccessible::Name).size());
  }
  using QAccessibleQuickItem::text;

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
      state.disabled = true;
      state.focusable = false;
    }
    return state;
  }
 private:
  bool namedHeading() const { return role() == QAccessible::Heading && textDocument() == nullptr; }
};

QAccessibleInterface* enabledStateFactory(const QString& className, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  // Asked with each class name from the item's own upwards: answering for
  // the first keeps Qt Quick's factory, asked with "QQuickItem", out of it
  // whichever was installed first.
  if (item == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
  if (!QQuickItemPrivate::get(item)->isAccessible) return nullptr;
  return new EnabledStateAccessible(item);
}

}  // namespace

void reportDisabledItems() { QAccessible::installFactory(enabledStateFactory); }

}  // namespace tavrin
