#pragma once

#include <QString>

namespace tavrin {

// What the pointer output does differently on one desktop and version, in
// one place. Chosen once per session from XDG_CURRENT_DESKTOP and
// KDE_SESSION_VERSION; every desktop not named in the table gets `plain`.
struct PortalDesktop {
  // Where the desktop says which monitor is its primary, the main display:
  // mutter on its DisplayConfig interface; KWin in its output order to
  // Wayland clients, which the session's monitors list first.
  enum class Primary { unknown, mutterDisplayConfig, sessionMonitors };

  const char* name = "other";
  // One wheel notch in NotifyPointerAxisDiscrete's steps. Plasma 5's portal
  // (5.27) hands the steps to KWin's fake input as a continuous value, where
  // a notch is 10; Plasma 6's turns one step into one notch, as GNOME's does.
  int wheelStepsPerNotch = 1;
  // Plasma 5's portal puts every absolute point on the last monitor it
  // shared, whichever stream it was addressed to: there we ask for one
  // source, which it makes the whole desktop. Plasma 6 maps each stream to
  // its own output.
  bool oneSourceForTheDesktop = false;
  // KWin 6 holds the pointer at the edge between two outputs for up to
  // 100 px (its EdgeBarrier setting), and catches an absolute jump from one
  // output to another there too; the same point sent again crosses.
  bool edgeBarrier = false;
  // Where no desktop says, the main display is the one at the origin.
  Primary primary = Primary::unknown;

  static const PortalDesktop plain;
  static PortalDesktop of(const QString& currentDesktop, const QString& kdeSessionVersion);
  // This session's, from its environment.
  static PortalDesktop current();
};

}  // namespace tavrin
