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

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
      state.disabled = true;
      state.focusable = false;
    }
    return state;
  }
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
