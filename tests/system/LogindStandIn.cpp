// logind for the guest's system bus, which has none: the given users'
// processes are in no session of their own, and each user's display
// session (1, 2, ... in the order given) is active at a seat of its own.
// Stands for desktop users whose receivers run as user services. Runs
// until killed.
//
//   tavrin-logind-stand-in UID...
#include "pointerservice/FakeLogind.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavrin-logind-stand-in UID...\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  const QDBusConnection bus = QDBusConnection::systemBus();
  tavrin::test::FakeLogind logind(bus);
  if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value()) {
    std::fprintf(stderr, "tavrin-logind-stand-in: no name on the system bus\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const uint uid = uint(std::stoul(argv[i]));
    logind.addSession(QString::number(i), uid, true);
    logind.setDisplay(uid, QString::number(i));
  }
  return application.exec();
}
