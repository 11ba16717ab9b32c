#include "platform/portal/PortalBackendStandIn.h"

#include "platform/portal/PortalStandInLayout.h"
#ifdef TAVRIN_HAVE_LIBEIS
#include "platform/portal/EisStandIn.h"
#else
namespace tavrin::test {
// Without libeis ConnectToEIS fails: there is never an EIS here.
class EisStandIn {};
}  // namespace tavrin::test
#endif

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QStringList>

#include <unistd.h>

#include <span>

namespace tavrin::test {

// Travels as the D-Bus structure "(ii)", used for a stream's position and its size.
struct IntPair {
  int first = 0;
  int second = 0;
};

// Travels as "(ua{sv})"; the list of them is the "streams" result of Start.
struct StreamEntry {
  uint node = 0;
  QVariantMap properties;
};

// What a backend hands the front-end to keep for a remembered grant: its
// own name, its format's version and its data (the front-end's "(suv)").
struct RestoreData {
  QString vendor;
  uint version = 0;
  QDBusVariant data;
};

}  // namespace tavrin::test

// The declarations stand at global scope, outside the namespace, because the macro specialises a
// Qt template. QVariant::fromValue and the registration in the constructor depend on them.
Q_DECLARE_METATYPE(tavrin::test::IntPair)
Q_DECLARE_METATYPE(tavrin::test::StreamEntry)
Q_DECLARE_METATYPE(tavrin::test::RestoreData)

namespace tavrin::test {

// The structure calls make the two numbers one value; without them they would be written as two
// separate integers.
QDBusArgument& operator<<(QDBusArgument& argument, const IntPair& pair) {
  argument.beginStructure();
  argument << pair.first << pair.second;
  argument.endStructure();
  return argument;
}

// Nothing here reads a pair back, but qDBusRegisterMetaType needs both directions.
const QDBusArgument& operator>>(const QDBusArgument& argument, IntPair& pair) {
  argument.beginStructure();
  argument >> pair.first >> pair.second;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StreamEntry& stream) {
  argument.beginStructure();
  argument << stream.node << stream.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StreamEntry& stream) {
  argument.beginStructure();
  argument >> stream.node >> stream.properties;
  argument.endStructure();
  return argument;
}

// The order of the fields is the wire format "(suv)", the signature that describe() looks for.
QDBusArgument& operator<<(QDBusArgument& argument, const RestoreData& restore) {
  argument.beginStructure();
  argument << restore.vendor << restore.version << restore.data;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RestoreData& restore) {
  argument.beginStructure();
  argument >> restore.vendor >> restore.version >> restore.data;
  argument.endStructure();
  return argument;
}

namespace {

const QString implRemoteDesktop = QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop");
const QString implScreenCast = QStringLiteral("org.freedesktop.impl.portal.ScreenCast");
const QString implSession = QStringLiteral("org.freedesktop.impl.portal.Session");
const QString implRequest = QStringLiteral("org.freedesktop.impl.portal.Request");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// An interface not listed here gives an empty map, which GetAll returns as it is and Get turns
// into an error.
QVariantMap propertiesOf(const QString& interface) {
  if (interface == implRemoteDesktop) {
    // Keyboard, pointer and touchscreen, as GNOME's backend offers them.
    return {{QStringLiteral("AvailableDeviceTypes"), uint(7)}, {QStringLiteral("version"), uint(1)}};
  }
  if (interface == implScreenCast) {
    return {{QStringLiteral("AvailableSourceTypes"), uint(1)},
            {QStringLiteral("AvailableCursorModes"), uint(1)},
            {QStringLiteral("version"), uint(4)}};
  }
  return {};
}

// Declared ahead because the two functions call each other: a dictionary's values may be
// dictionaries again.
QString describe(const QVariant& value);

QString describeMap(const QVariantMap& map) {
  QStringList entries;
  // QVariantMap iterates in key order, so the recorded text does not depend on the order in which
  // the caller sent the entries.
  for (auto it = map.begin(); it != map.end(); ++it) {
    entries << it.key() + u'=' + describe(it.value());
  }
  return u'{' + entries.join(u',') + u'}';
}

// One argument as the record shows it: paths and numbers as they are,
// dictionaries as {key=value,...}, restore data as (vendor;version;data).
QString describe(const QVariant& value) {
  // QtDBus leaves compound arguments undecoded, so the signature decides how to read them. One
  // that is neither a dictionary nor restore data is recorded as its bare signature.
  if (value.canConvert<QDBusArgument>()) {
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() == QLatin1String("a{sv}")) {
      return describeMap(qdbus_cast<QVariantMap>(argument));
    }
    if (argument.currentSignature() == QLatin1String("(suv)")) {
      const auto restore = qdbus_cast<RestoreData>(argument);
      return u'(' + restore.vendor + u';' + QString::number(restore.version) + u';' +
             describe(restore.data.variant()) + u')';
    }
    return argument.currentSignature();
  }
  if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
    return value.value<QDBusObjectPath>().path();
  }
  if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    return describe(value.value<QDBusVariant>().variant());
  }
  if (value.metaType() == QMetaType::fromType<double>()) {
    return QString::number(value.toDouble(), 'g', 12);
  }
  const QString text = value.toString();
  // The line is joined with spaces, so an empty argument would otherwise vanish from it; it is
  // shown as two quotes.
  return text.isEmpty() ? QStringLiteral("\"\"") : text;
}

}  // namespace

PortalBackendStandIn::PortalBackendStandIn(QDBusConnection bus, std::function<void(const QString&)> record)
    : bus_(std::move(bus)), record_(std::move(record)) {
  // Registered before the first message, since QtDBus can neither write nor read these types until
  // then. The list needs a registration of its own besides its element.
  qDBusRegisterMetaType<IntPair>();
  qDBusRegisterMetaType<StreamEntry>();
  qDBusRegisterMetaType<QList<StreamEntry>>();
  qDBusRegisterMetaType<RestoreData>();
}

// Defined here rather than left implicit, because destroying eis_ needs the complete EisStandIn.
PortalBackendStandIn::~PortalBackendStandIn() = default;

QString PortalBackendStandIn::introspect(const QString&) const {
  return {};
}

bool PortalBackendStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) {
    return false;
  }
  // Tested before the path, as property calls come on the same path as portal calls. Neither these
  // nor control calls reach the record. A false result leaves the error reply to QtDBus.
  if (message.interface() == propertiesInterface) {
    return handleProperties(message);
  }
  if (message.path() == QLatin1String(standInControlPath)) {
    return handleControl(message);
  }
  return handlePortal(message);
}

bool PortalBackendStandIn::handleProperties(const QDBusMessage& message) {
  const auto arguments = message.arguments();
  // value() yields an invalid QVariant for a missing argument, so a call without an interface name
  // finds no properties instead of reading past the list.
  const auto properties = propertiesOf(arguments.value(0).toString());
  if (message.member() == QLatin1String("GetAll")) {
    reply(message, {properties});
    return true;
  }
  if (message.member() == QLatin1String("Get") && properties.contains(arguments.value(1).toString())) {
    // Get returns a variant on the wire, hence the QDBusVariant around the value; GetAll's map
    // wraps its own values.
    reply(message, {QVariant::fromValue(QDBusVariant(properties.value(arguments.value(1).toString())))});
    return true;
  }
  bus_.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property")));
  return true;
}

bool PortalBackendStandIn::handlePortal(const QDBusMessage& message) {
  QStringList line{message.member()};
  // Calls on a session or request object: which one.
  if (message.path() != desktopPath) {
    line << message.path();
  }
  for (const auto& argument : message.arguments()) {
    line << describe(argument);
  }
  // Recorded before any reply goes out, so a caller that has its answer can rely on the line being
  // there. Calls that end up unhandled are recorded too.
  record_(line.join(u' '));
  const auto arguments = message.arguments();
  const QString& member = message.member();
  if (message.interface() == implSession || message.interface() == implRequest) {
    // remove() is true only for a known session, so closing a request object, or a session already
    // gone, leaves the EIS connections alone.
    if (sessions_.remove(message.path())) endEis();
    reply(message, {});
  } else if (member == QLatin1String("ConnectToEIS")) {
    connectToEis(message);
  } else if (member.startsWith(QLatin1String("Notify"))) {
    reply(message, {});
  } else if (member == QLatin1String("CreateSession")) {
    // Argument 0 is the request's handle and argument 1 the session's; the session's path is the
    // key for what is stored about it.
    sessions_.insert(arguments.value(1).value<QDBusObjectPath>().path());
    reply(message, {uint(0), QVariantMap{}});
  } else if (member == QLatin1String("SelectSources") && message.interface() == implScreenCast) {
    // A missing "multiple" reads as false, so a caller that does not ask for several sources gets
    // the single desktop stream.
    oneSource_ = !qdbus_cast<QVariantMap>(arguments.value(3)).value(QStringLiteral("multiple")).toBool();
    withMonitors_.insert(arguments.value(1).value<QDBusObjectPath>().path());
    reply(message, {uint(0), QVariantMap{}});
  } else if (member == QLatin1String("SelectDevices")) {
    const auto options = qdbus_cast<QVariantMap>(arguments.value(3));
    // A missing persist_mode is stored as 0, which means no restore data in the results of Start.
    persistModes_.insert(arguments.value(1).value<QDBusObjectPath>().path(),
                         options.value(QStringLiteral("persist_mode")).toUInt());
    reply(message, {uint(0), QVariantMap{}});
  } else if (member == QLatin1String("Start") && message.interface() == implRemoteDesktop) {
    const QString session = arguments.value(1).value<QDBusObjectPath>().path();
    // Both entries are taken out, so a refused Start uses up the session's choices just as a
    // granted one does.
    const uint persistMode = persistModes_.take(session);
    const bool withMonitors = withMonitors_.remove(session);
    // The monitors' response counts only when sources were selected and it is not 0. With
    // startResponse_ 0 and monitorsStartResponse_ 1, a session with monitors gets 1 and one
    // without gets 0.
    const uint response = withMonitors && monitorsStartResponse_ != 0 ? monitorsStartResponse_ : startResponse_;
    reply(message, {response, response == 0 ? startResults(persistMode, withMonitors) : QVariantMap{}});
  } else if (message.interface() == implRemoteDesktop || message.interface() == implScreenCast) {
    // The remaining methods of both interfaces, such as ScreenCast's own Start, succeed with empty
    // results.
    reply(message, {uint(0), QVariantMap{}});
  } else {
    return false;
  }
  return true;
}

// Gives no stream without monitors, one for the whole desktop with a single source, and otherwise
// one per monitor. Called only for a response of 0, so refusals do not advance grants_.
QVariantMap PortalBackendStandIn::startResults(uint persistMode, bool withMonitors) {
  QList<StreamEntry> streams;
  if (withMonitors && oneSource_) {
    const Rect box = standInDesktop();
    // This stream carries a size but no position, unlike the monitors' streams below.
    streams.append({standInDesktopNode,
                    {{QStringLiteral("size"), QVariant::fromValue(IntPair{int(box.width), int(box.height)})},
                     {QStringLiteral("source_type"), uint(1)}}});
  }
  for (const auto& monitor :
       oneSource_ || !withMonitors ? std::span<const StandInMonitor>{} : std::span{standInMonitors}) {
    streams.append({monitor.node,
                    {{QStringLiteral("position"),
                      QVariant::fromValue(IntPair{int(monitor.area.x), int(monitor.area.y)})},
                     {QStringLiteral("size"),
                      QVariant::fromValue(IntPair{int(monitor.area.width), int(monitor.area.height)})},
                     {QStringLiteral("source_type"), uint(1)}}});
  }
  QVariantMap results{{QStringLiteral("devices"), uint(2)}, {QStringLiteral("streams"), QVariant::fromValue(streams)}};
  // Asked to remember the grant, a backend says for how long it will and
  // gives the front-end its data to keep; the front-end hands the program a
  // token instead and, when it comes back with it, the data to SelectDevices.
  if (persistMode != 0) {
    results.insert(QStringLiteral("persist_mode"), persistMode);
    // The counter makes each grant's data distinct: the first is "grant-1", the next "grant-2".
    // When it comes back in SelectDevices, the record shows it as (tavrin-standin;1;grant-1).
    results.insert(QStringLiteral("restore_data"),
                   QVariant::fromValue(RestoreData{QStringLiteral("tavrin-standin"), 1,
                                                   QDBusVariant(QStringLiteral("grant-%1").arg(++grants_))}));
  }
  return results;
}

bool PortalBackendStandIn::handleControl(const QDBusMessage& message) {
  if (message.member() == QLatin1String("SetStartResponse")) {
    // The set response stays in force for later Starts until it is set again.
    startResponse_ = message.arguments().value(0).toUInt();
  } else if (message.member() == QLatin1String("SetMonitorsStartResponse")) {
    monitorsStartResponse_ = message.arguments().value(0).toUInt();
  } else if (message.member() == QLatin1String("CloseSessions")) {
    // The signals are sent before the reply to the control call, so they are already on their way
    // when the test's call returns.
    for (const auto& path : std::as_const(sessions_)) {
      bus_.send(QDBusMessage::createSignal(path, implSession, QStringLiteral("Closed")));
    }
    sessions_.clear();
    endEis();
  } else {
    return false;
  }
  reply(message, {});
  return true;
}

void PortalBackendStandIn::connectToEis(const QDBusMessage& message) {
#ifdef TAVRIN_HAVE_LIBEIS
  // Made on the first request and then kept; later calls add clients to the same one.
  if (!eis_) {
    eis_ = std::make_unique<EisStandIn>(record_);
  }
  const int fd = eis_->addClient();
  if (fd >= 0) {
    bus_.send(message.createReply(QVariantList{QVariant::fromValue(QDBusUnixFileDescriptor(fd))}));
    // QDBusUnixFileDescriptor duplicates the descriptor, so this copy has to be closed here or one
    // would leak with each connection.
    close(fd);
    return;
  }
#endif
  // Reached in a build without libeis and also when addClient gave -1.
  bus_.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("No EIS here")));
}

// One program, one session at a time in these tests: a session's end ends
// every EIS connection.
void PortalBackendStandIn::endEis() {
#ifdef TAVRIN_HAVE_LIBEIS
  // Null until the first ConnectToEIS, as sessions may end without one.
  if (eis_) eis_->disconnectAll();
#endif
}

void PortalBackendStandIn::reply(const QDBusMessage& message, const QVariantList& values) {
  // A caller may flag its call as expecting no reply, and then nothing is sent back.
  if (message.isReplyRequired()) {
    bus_.send(message.createReply(values));
  }
}

}  // namespace tavrin::test
