// tavrin-pointer-service: makes the receiver's pointer devices for the user
// at the active seat, started on demand by the system bus (systemd unit
// tavrin-pointer-service.service). Runs as its own user, tavrin-pointer,
// whose group may write /dev/uinput, with no capabilities.
#include "platform/uinput/PointerServiceInterface.h"
#include "pointerservice/PointerService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavrin-pointer-service"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Makes Tavrin Receiver's pointer devices for the user at the seat."));
  parser.addHelpOption();
  const QCommandLineOption idle(QStringLiteral("idle-exit-after"),
                                QStringLiteral("Exit after this many seconds with no device and no call."),
                                QStringLiteral("seconds"), QStringLiteral("30"));
  const QCommandLineOption uinput(QStringLiteral("uinput"), QStringLiteral("The uinput node."), QStringLiteral("path"),
                                  QStringLiteral("/dev/uinput"));
  parser.addOption(idle);
  parser.addOption(uinput);
  parser.process(application);
  bool number = false;
  const int seconds = parser.value(idle).toInt(&number);
  if (!number || seconds <= 0) {
    std::fprintf(stderr, "tavrin-pointer-service: --idle-exit-after takes a positive number of seconds\n");
    return 1;
  }

  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "tavrin-pointer-service: no system bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  tavrin::PointerService service(bus, parser.value(uinput).toStdString(), std::chrono::seconds(seconds));
  if (!service.start()) {
    std::fprintf(stderr, "tavrin-pointer-service: could not take the bus name: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  // The name goes first, so that a call from now on starts a new service
  // rather than reaching this one as it leaves.
  QObject::connect(&service, &tavrin::PointerService::idle, &application, [&bus] {
    bus.unregisterService(QString::fromLatin1(tavrin::pointerservice::busName));
    QCoreApplication::quit();
  });
  return application.exec();
}
