// The desktop's portal backend stand-in as a program of its own: owns its
// name on the bus given as the only argument, says "ready", then prints one
// line per call it receives, until terminated.
#include "platform/portal/PortalBackendStandIn.h"
#include "platform/portal/PortalStandInLayout.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <csignal>
#include <cstdio>
#include <functional>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: portal-backend-standin <bus address>\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  auto bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("standin"));
  tavrin::test::PortalBackendStandIn standIn(bus, [](const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  });
  if (!bus.registerVirtualObject(QStringLiteral("/"), &standIn, QDBusConnection::SubPath) ||
      !bus.registerService(QString::fromLatin1(tavrin::test::standInBusName))) {
    std::fprintf(stderr, "cannot serve on the bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
