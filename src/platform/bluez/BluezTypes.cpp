#include "platform/bluez/BluezTypes.h"

#include <QDBusMetaType>

namespace tavrin::bluez {

void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    return true;
  }();
  (void)registered;
}

}  // namespace tavrin::bluez
