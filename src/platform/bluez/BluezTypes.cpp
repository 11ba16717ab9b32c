#include "platform/bluez/BluezTypes.h"

#include <QDBusMetaType>

namespace tavrin {

void registerBluezTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<BluezInterfaceProperties>();
    qDBusRegisterMetaType<BluezManagedObjects>();
    return true;
  }();
  (void)registered;
}

}  // namespace tavrin
