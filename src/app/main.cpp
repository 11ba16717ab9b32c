#include "app/HeadlessReceiver.h"
#include "app/ProcessHardening.h"
#include "app/RootGuard.h"
#include "app/UnixSignalQuit.h"
#include "settings/UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

int main(int argc, char** argv) {
  // A display or bus that goes away mid-write must fail that write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("tavrin"));
  QCoreApplication::setApplicationName(QStringLiteral("tavrin-receiver"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Tavrin Receiver: a paired watch as the pointing device of this desktop."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption headless(QStringLiteral("headless"),
                                    QStringLiteral("Run without windows: status on standard output, commands "
                                                   "(pair, reset, stop, quit) on standard input."));
  parser.addOption(headless);
  const tavrin::RootGuard rootGuard(parser);
  parser.process(application);
  if (!rootGuard.permitsStart()) {
    return tavrin::RootGuard::refusedExitCode;
  }
  // Before any key is loaded.
  tavrin::ProcessHardening::apply();

  if (!parser.isSet(headless)) {
    QTextStream(stderr) << "The windowed receiver is not available in this build; run with --headless.\n";
    return 2;
  }

  // The standard per-user settings: ~/.config/tavrin/tavrin-receiver.conf.
  tavrin::UserDefaults defaults;
  tavrin::UnixSignalQuit signalQuit;
  tavrin::HeadlessReceiver receiver(defaults);
  receiver.start();
  return QCoreApplication::exec();
}
