// logind for the guest's system bus, which has none: the given user's
// processes are in no session of their own, and their user's display
// session, "1", is the active one at the seat. Stands for a desktop user
// whose receiver runs as a user service. Runs until killed.
//
//   tavrin-logind-stand-in UID
#include "pointerservice/FakeLogind.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin-logind-stand-in UID\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  const uint uid = uint(std::stoul(argv[1]));
  const QDBusConnection bus = QDBusConnection::systemBus();
  tavrin::test::FakeLogind logind(bus);
  if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value()) {
    std::fprintf(stderr, "tavrin-logind-stand-in: no name on the system bus\n");
    return 1;
  }
  logind.addSession(QStringLiteral("1"), uid, true);
  logind.setDisplay(uid, QStringLiteral("1"));
  return application.exec();
}
