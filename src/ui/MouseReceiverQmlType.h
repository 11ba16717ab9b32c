#pragma once

#include "receiver/MouseReceiver.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace tavrin {

// The hub as the views name it (`required property MouseReceiver receiver`):
// a type QML can check, never one it makes.
struct MouseReceiverQmlType {
  Q_GADGET
  QML_FOREIGN(tavrin::MouseReceiver)
  QML_NAMED_ELEMENT(MouseReceiver)
  QML_UNCREATABLE("The program makes the hub.")
};

}  // namespace tavrin
