#include "app/DesktopStartup.h"

#include "app/DesktopApplication.h"
#include "app/ReceiverGraph.h"
#include "app/UnixSignalQuit.h"
#include "platform/wayland/WaylandDisplayProbe.h"
#include "platform/x11/X11Connection.h"
#include "ui/SettingsModel.h"
#include "ui/SetupFlow.h"

#include <QApplication>

#include <string>
#include <utility>

namespace tavrin {

QString missingDisplayReason() {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // A Wayland session's windows open on the compositor itself: an Xwayland
  // may be missing, and through it the desktop could not tell our windows
  // from other X clients.
  if (platform.isEmpty() && waylandSession() && waylandDisplayReachable()) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    platform = "wayland";
  }
  if (!platform.isEmpty() && !platform.startsWith("xcb")) {
    return {};
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    return waylandSession() ? QStringLiteral("No display (the Wayland compositor does not answer and DISPLAY is not set)")
                            : QStringLiteral("No display (DISPLAY is not set)");
  }
  // Qt ends the process when it cannot open the display; ask first. The
  // probe stays connected: a server whose last client leaves resets, and Qt
  // connecting during that reset would fail.
  static const X11Connection probe;
  if (!probe.roundTrip()) {
    return QStringLiteral("Cannot reach the X display %1").arg(QString::fromStdString(probe.displayName()));
  }
  return {};
}

int runDesktop(UserDefaults& defaults, SingleInstance& instance, PointerBackendChoice backend) {
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
  // Matches the desktop entry, so a Wayland compositor and the portal's
  // dialog can name and draw the program.
  QGuiApplication::setDesktopFileName(QStringLiteral("dev.local.ostrel.TavrinReceiver"));

  // A first run asks the desktop once the setup window has said what for.
  const bool firstRun = !defaults.boolValue(SetupFlow::setupCompletedKey);
  ReceiverGraph graph(defaults, std::move(backend),
                      firstRun ? ReceiverGraph::Consent::askWhenRequested : ReceiverGraph::Consent::askNow);
  graph.receiver().start();
  UnixSignalQuit signalQuit;
  DesktopApplication desktop(graph, defaults,
                             SettingsModel::versionText(QCoreApplication::applicationVersion(),
                                                        QStringLiteral(TAVRIN_BUILD)),
                             QString::fromStdString(credentialStoreReportLine(graph.storeKind()) + "\n" +
                                                    graph.pointerBackend().reportLine()));
  QObject::connect(&instance, &SingleInstance::activationRequested, &desktop, &DesktopApplication::showPanel);
  // Escape stops control from the start, not only once a window was shown.
  graph.installEmergencyStop();
  desktop.start();
  return QApplication::exec();
}

}  // namespace tavrin
