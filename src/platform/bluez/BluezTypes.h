#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <utility>

namespace tavrin {

inline constexpr const char* bluezService = "org.bluez";
inline constexpr const char* bluezAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* bluezDeviceInterface = "org.bluez.Device1";
inline constexpr const char* bluezGattManagerInterface = "org.bluez.GattManager1";
inline constexpr const char* bluezGattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* bluezGattCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* bluezAdvertisingManagerInterface = "org.bluez.LEAdvertisingManager1";
inline constexpr const char* bluezAdvertisementInterface = "org.bluez.LEAdvertisement1";
inline constexpr const char* bluezAgentManagerInterface = "org.bluez.AgentManager1";
inline constexpr const char* bluezAgentInterface = "org.bluez.Agent1";
inline constexpr const char* bluezObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* bluezPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* bluezIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// a{sa{sv}}: the interfaces of one object with their properties.
using BluezInterfaceProperties = QMap<QString, QVariantMap>;
// a{oa{sa{sv}}}: what ObjectManager.GetManagedObjects answers.
using BluezManagedObjects = QMap<QDBusObjectPath, BluezInterfaceProperties>;

inline constexpr const char* bluezManagedObjectsSignature = "a{oa{sa{sv}}}";

// Makes the two map types known to QtDBus; safe to call more than once.
void registerBluezTypes();

// Asks the bus, without waiting, which connection owns org.bluez; a reply's
// one string argument names it.
QDBusPendingCall askBluezOwner(const QDBusConnection& bus, std::chrono::milliseconds timeout);

}  // namespace tavrin
