// The BlueZ stand-in as a program of its own, for tests of whole programs:
// owns org.bluez on the bus given as the only argument, says "ready" and
// runs until terminated.
#include "platform/bluez/BluezStandIn.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bluez-standin <bus address>\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  tavrin::test::BluezStandIn bluez(argv[1]);
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
