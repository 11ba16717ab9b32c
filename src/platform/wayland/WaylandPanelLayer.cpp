#include "platform/wayland/WaylandPanelLayer.h"

#include "platform/wayland/WaylandDisplayProbe.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef TAVRIN_HAVE_LAYER_SHELL
#include <LayerShellQt/window.h>
#endif

namespace tavrin {

bool placeInTopLayer(QWindow& window, int margin) {
#ifdef TAVRIN_HAVE_LAYER_SHELL
  // A compositor without the protocol would show no window at all.
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
      !waylandCompositorOffers("zwlr_layer_shell_v1")) {
    return false;
  }
  auto* layer = LayerShellQt::Window::get(&window);
  layer->setLayer(LayerShellQt::Window::LayerTop);
  layer->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop | LayerShellQt::Window::AnchorRight));
  layer->setMargins(QMargins(0, margin, margin, 0));
  // Focus when the compositor gives it on showing, or on a click; clicking
  // elsewhere takes it away, which closes the panel.
  layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityOnDemand);
  layer->setScope(QStringLiteral("tavrin-status"));
  return true;
#else
  (void)window;
  (void)margin;
  return false;
#endif
}

}  // namespace tavrin
