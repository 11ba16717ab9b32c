/*
 * Starts the receiver as a desktop program or a headless one and settles which before the Qt
 * application object exists. Control then runs through option parsing, the root check, process
 * hardening and the session-bus claim, and only a process that passes them chooses a pointer
 * backend. A second launch ends with status 0 after asking the first to show itself, while a
 * missing session bus only costs that check. The desktop path hands over to runDesktop; the
 * headless path runs the event loop here.
 */
#include "app/DesktopStartup.h"
#include "app/HeadlessReceiver.h"
#include "app/PointerBackendChoice.h"
#include "app/ProcessHardening.h"
#include "app/RootGuard.h"
#include "app/SingleInstance.h"
#include "app/UnixSignalQuit.h"
#include "settings/UserDefaults.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
  // A display or bus that goes away mid-write must fail that write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  // Looked up by hand because the parser needs an application object, and this answer decides
  // which class that object has.
  const bool headlessAsked = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--headless") == 0; });
  const QString noDisplay = headlessAsked ? QString() : tavrin::missingDisplayReason();
  const bool windows = !headlessAsked && noDisplay.isEmpty();
  // Widgets for the tray icon and the file dialog; none of it without windows.
  const std::unique_ptr<QCoreApplication> application(windows ? new QApplication(argc, argv)
                                                              : new QCoreApplication(argc, argv));
  QCoreApplication::setOrganizationName(QStringLiteral("tavrin"));
  QCoreApplication::setApplicationName(QStringLiteral("tavrin-receiver"));
  // This is the text --version prints, so it is set before the parser runs.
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
  const QCommandLineOption backendOption(
      QStringLiteral("pointer-backend"),
      QStringLiteral("Move the pointer through <name>: auto (the default), x11, portal or uinput. Overrides the "
                     "PointerBackend setting."),
      QStringLiteral("name"));
  parser.addOption(backendOption);
  // The guard adds its own option on construction, so it must exist before process(), which
  // rejects options it does not know.
  const tavrin::RootGuard rootGuard(parser);
  // Handles --help, --version and bad options by exiting the process itself, so both informational
  // options also work for root.
  parser.process(*application);
  if (!rootGuard.permitsStart()) {
    return tavrin::RootGuard::refusedExitCode;
  }
  bool knownBackend = true;
  // Parsed even when the option is absent, with an empty name; the result is used further down
  // only if the option was given.
  const auto forcedBackend = tavrin::pointerBackendNamed(parser.value(backendOption), &knownBackend);
  if (!knownBackend) {
    QTextStream(stderr) << "tavrin-receiver: Unknown pointer backend '" << parser.value(backendOption)
                        << "' (use auto, x11, portal or uinput).\n";
    return 1;
  }
  // Before any key is loaded.
  tavrin::ProcessHardening::apply(windows ? tavrin::ProcessHardening::Memory::leave
                                          : tavrin::ProcessHardening::Memory::lock);

  // One receiver per session; a second launch shows the first one's status panel.
  tavrin::SingleInstance instance;
  const auto claim = instance.claim();
  if (claim == tavrin::SingleInstance::Claim::alreadyRunning) {
    const bool asked = tavrin::SingleInstance::activateRunning();
    QTextStream(stdout) << (asked ? "Tavrin Receiver is already running; it was asked to show its status.\n"
                                  : "Tavrin Receiver is already running.\n");
    return 0;
  }
  if (claim == tavrin::SingleInstance::Claim::noSessionBus) {
    QTextStream(stdout) << "No session bus: a second launch cannot be told apart from this one.\n";
  }

  // The standard per-user settings: ~/.config/tavrin/tavrin-receiver.conf.
  tavrin::UserDefaults defaults;
  // Tests whether the option was given, not what it resolved to, so an explicit "--pointer-backend
  // auto" still overrides a backend saved in the settings.
  const auto backend = tavrin::choosePointerBackend(tavrin::PointerSession::current(),
                                                    parser.isSet(backendOption) ? forcedBackend
                                                                                : tavrin::settingsPointerBackend(defaults));
  if (windows) {
    return tavrin::runDesktop(defaults, instance, backend);
  }
  if (!headlessAsked) {
    QTextStream(stdout) << noDisplay << ": running without windows (as with --headless).\n";
  }
  // Declared before the receiver, so it is destroyed after it: the signal handlers stay installed
  // while the receiver shuts down.
  tavrin::UnixSignalQuit signalQuit;
  tavrin::HeadlessReceiver receiver(defaults, backend);
  // The receiver is the connection's context object, so the connection ends with it.
  QObject::connect(&instance, &tavrin::SingleInstance::activationRequested, &receiver, [] {
    QTextStream(stdout) << "Another launch asked for the setup window; this receiver runs without windows.\n" << Qt::flush;
  });
  receiver.start();
  return QCoreApplication::exec();
}
