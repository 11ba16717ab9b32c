// tavrin-watch: plays the watch against a Tavrin receiver over Bluetooth LE,
// as a BlueZ central. One line per step on standard output; a non-zero exit
// status on any failure.
#include "platform/bluezcentral/BluezCentral.h"
#include "platform/secret/CredentialStoreChoice.h"
#include "tools/watch/ControlScript.h"
#include "tools/watch/MotionCsv.h"
#include "tools/watch/MotionReplay.h"
#include "tools/watch/StepLog.h"
#include "tools/watch/WatchLink.h"
#include "tools/watch/WatchPairing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTextStream>

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tavrin;
using namespace tavrin::watchtool;

// The watch's own item, beside the receiver's.
constexpr const char* credentialService = "dev.local.ostrel.watch.credential";
constexpr const char* credentialAccount = "pairing";

// Goes to standard error, which keeps the step log on standard output free of help text. Status 2
// marks a command line that cannot be used, against 1 for a run that failed.
int usage(const QCommandLineParser& parser, const QString& problem) {
  QTextStream(stderr) << problem << "\n\n" << parser.helpText();
  return 2;
}

// The result has two layers: the outer one tells whether the store could be read, the inner one
// whether it held a credential. Each case gets its own message, and both return nullopt.
std::optional<PairingCredential> loadCredential(MacCredentialStore& store, StepLog& log) {
  auto loaded = store.load();
  if (!loaded) {
    log.failure(QStringLiteral("credential: the store failed (error %1)").arg(loaded.error().code()));
    return std::nullopt;
  }
  if (!*loaded) {
    log.failure(QStringLiteral("credential: not paired; run `tavrin-watch pair CODE` first"));
    return std::nullopt;
  }
  return **loaded;
}

// Options that were not given keep the defaults of ControlOptions. The flag ok is carried from
// number to number, and each later parse runs only while it is true, so a good value cannot hide
// an earlier bad one: with `--moves x --burst 5` the burst is not even read, and the result is
// nullopt.
std::optional<ControlOptions> controlOptions(const QCommandLineParser& parser, const QCommandLineOption& moves,
                                             const QCommandLineOption& pace, const QCommandLineOption& burst,
                                             const QCommandLineOption& replay, const QCommandLineOption& fault) {
  ControlOptions options;
  bool ok = true;
  if (parser.isSet(moves)) {
    options.pacedMoves = parser.value(moves).toInt(&ok);
  }
  if (ok && parser.isSet(pace)) {
    options.pace = std::chrono::milliseconds(parser.value(pace).toInt(&ok));
  }
  if (ok && parser.isSet(burst)) {
    options.burstMoves = parser.value(burst).toInt(&ok);
  }
  options.replay = parser.isSet(replay);
  // Empty when the option is absent, which leaves the default fault in place; an unknown name is
  // an error rather than being ignored.
  const QString faultName = parser.value(fault);
  if (faultName == QLatin1String("drop-mid-drag")) {
    options.fault = ControlOptions::Fault::dropMidDrag;
  } else if (faultName == QLatin1String("vanish")) {
    options.fault = ControlOptions::Fault::vanish;
  } else if (!faultName.isEmpty()) {
    ok = false;
  }
  // Zero is allowed for all three numbers. A value such as -5 parses well as an integer and is
  // turned away only here.
  if (!ok || options.pacedMoves < 0 || options.burstMoves < 0 || options.pace.count() < 0) {
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // With the signal ignored, writing to a pipe or socket whose other end has closed returns an
  // error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavrin-watch"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Plays a paired watch against a Tavrin receiver over Bluetooth LE.\n\n"
      "Commands:\n"
      "  pair CODE    pair with the receiver showing this 6-digit code\n"
      "  control      start a session, arm, move, aim, click, drag, scroll, disarm\n"
      "  replay FILE  play motion samples from a CSV file through the motion engine\n"
      "               (timestamp,rotationX,rotationY,rotationZ,gravityX,gravityY,gravityZ)"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption adapter(QStringLiteral("adapter"), QStringLiteral("Bluetooth adapter to use (hciN)."),
                                   QStringLiteral("hciN"));
  // The figures in parentheses here and below are help text only; the parser is given no default
  // values. The defaults in use come from ControlOptions and, for the attempts, from the code
  // further down, so a changed default must be changed in both places.
  const QCommandLineOption moves(QStringLiteral("moves"), QStringLiteral("control: paced relative moves (20)."),
                                 QStringLiteral("N"));
  const QCommandLineOption pace(QStringLiteral("pace-ms"), QStringLiteral("control: time between paced moves (25)."),
                                QStringLiteral("ms"));
  const QCommandLineOption burst(QStringLiteral("burst"),
                                 QStringLiteral("control: moves written as fast as the link takes them (0)."),
                                 QStringLiteral("N"));
  const QCommandLineOption replay(QStringLiteral("replay-packet"),
                                  QStringLiteral("control: send one packet twice (the receiver must ignore it)."));
  const QCommandLineOption fault(QStringLiteral("fault"),
                                 QStringLiteral("control: drop-mid-drag, or vanish (leave while armed)."),
                                 QStringLiteral("kind"));
  const QCommandLineOption aim(QStringLiteral("aim"), QStringLiteral("replay: through the aim engine instead."));
  const QCommandLineOption attempts(QStringLiteral("attempts"), QStringLiteral("Connection attempts (4)."),
                                    QStringLiteral("N"));
  parser.addOptions({adapter, moves, pace, burst, replay, fault, aim, attempts});
  parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("pair, control or replay"));
  // Handles --help, --version and unknown options itself and ends the process for them, so the
  // checks below see only command lines that parsed.
  parser.process(application);

  const QStringList arguments = parser.positionalArguments();
  const QString command = arguments.value(0);
  // The condition is true when the command line is wrong. The count includes the command itself,
  // so `pair 123456` has two arguments and passes, while `control x` also has two and is refused.
  // With no arguments the command is an empty string and falls through to the last branch.
  if (command == QLatin1String("pair") ? arguments.size() != 2
      : command == QLatin1String("replay") ? arguments.size() != 2
      : command == QLatin1String("control") ? arguments.size() != 1
                                            : true) {
    return usage(parser, QStringLiteral("Give one command: pair CODE, control or replay FILE."));
  }
  // Checked whatever the command is, so a malformed --moves also stops `pair`, which makes no use
  // of it.
  const auto options = controlOptions(parser, moves, pace, burst, replay, fault);
  if (!options) {
    return usage(parser, QStringLiteral("Unusable control option."));
  }
  bool attemptsOk = true;
  // attemptsOk stays true when the option is absent, and the default of 4 then passes the check
  // below.
  const int connectAttempts = parser.isSet(attempts) ? parser.value(attempts).toInt(&attemptsOk) : 4;
  if (!attemptsOk || connectAttempts < 1) {
    return usage(parser, QStringLiteral("--attempts wants a positive number."));
  }

  StepLog log;
  std::vector<MotionSample> samples;
  // The samples are read and parsed before the credential store and Bluetooth are touched, so a
  // bad file ends the run without connecting to the receiver.
  if (command == QLatin1String("replay")) {
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly)) {
      log.failure("replay: cannot read " + arguments[1]);
      return 1;
    }
    auto parsed = parseMotionCsv(QString::fromUtf8(file.readAll()));
    if (!parsed) {
      log.failure("replay: " + parsed.error());
      return 1;
    }
    samples = std::move(*parsed);
  }

  const CredentialStoreKind kind = chooseCredentialStore();
  auto store = makeCredentialStore(kind, credentialService, credentialAccount);
  log.line(QString::fromStdString(credentialStoreReportLine(kind)));
  std::optional<PairingCredential> credential;
  // Pairing is exempt because it is what creates the credential. The other two commands get past
  // this line only with a value loaded, which is what allows the dereferences at the end.
  if (command != QLatin1String("pair") && !(credential = loadCredential(*store, log))) {
    return 1;
  }

  const QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    log.failure(QStringLiteral("bluetooth: no system bus"));
    return 1;
  }
  BluezCentral central(bus, parser.value(adapter));
  if (auto opened = central.open(); !opened) {
    log.failure("bluetooth: " + opened.error());
    return 1;
  }
  log.line("adapter: " + central.adapterPath());
  // Holds references to central and log, so both must be declared before it and outlive it.
  WatchLink link(central, log);
  // The link logs its own failures, so only the exit status is left to give.
  if (!link.establish(connectAttempts)) {
    return 1;
  }
  if (command == QLatin1String("pair")) {
    // The status is kept first, so the disconnect runs after a failed pairing as well and does not
    // alter the result.
    const int status = runPairing(link, arguments[1], *store, log);
    central.disconnect(std::chrono::seconds(10));
    return status;
  }
  if (command == QLatin1String("replay")) {
    return runReplay(link, *credential, samples, parser.isSet(aim), log);
  }
  // Only `control` gets here, as the argument check admitted no fourth command.
  return runControl(link, *credential, *options, log);
}
