#pragma once

#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace tavrin::bluez {

inline constexpr const char* service = "org.bluez";
inline constexpr const char* adapterInterface = "org.bluez.Adapter1";
inline constexpr const char* deviceInterface = "org.bluez.Device1";
inline constexpr const char* gattManagerInterface = "org.bluez.GattManager1";
inline constexpr const char* gattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* gattCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* advertisingManagerInterface = "org.bluez.LEAdvertisingManager1";
inline constexpr const char* advertisementInterface = "org.bluez.LEAdvertisement1";
inline constexpr const char* agentManagerInterface = "org.bluez.AgentManager1";
inline constexpr const char* agentInterface = "org.bluez.Agent1";
inline constexpr const char* objectManagerInterface = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* introspectableInterface = "org.freedesktop.DBus.Introspectable";

// a{sa{sv}}: the interfaces of one object with their properties.
using InterfaceProperties = QMap<QString, QVariantMap>;
// a{oa{sa{sv}}}: what ObjectManager.GetManagedObjects answers.
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

inline constexpr const char* managedObjectsSignature = "a{oa{sa{sv}}}";

// Makes the two map types known to QtDBus; safe to call more than once.
void registerTypes();

}  // namespace tavrin::bluez
