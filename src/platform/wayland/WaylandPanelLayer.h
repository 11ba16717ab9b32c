#pragma once

class QWindow;

namespace tavrin {

// Makes `window`, not yet shown, a surface of the compositor's top layer
// (wlr-layer-shell) in the top-right corner of its screen, as a panel by
// the tray is: no taskbar entry, above the windows, the keyboard when shown
// or clicked. False where the build has no LayerShellQt or the compositor no
// layer shell (GNOME): the window then stays an ordinary one.
bool placeInTopLayer(QWindow& window, int margin);

}  // namespace tavrin
