#include "ui/ViewLoader.h"

#include "ui/Translations.h"

#include <QQmlComponent>
#include <QQuickStyle>
#include <QSGRendererInterface>

namespace tavrin {

void prepareViews(QQmlEngine& engine) {
  // Fusion draws with the palette our windows set, light or dark. The style
  // is the process's, chosen once before the first view.
  static const bool styled = [] {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Two small windows need no GPU: the software scene graph keeps the
    // resident size near 60 MB, where OpenGL (Mesa) takes well over 120 MB.
    // QT_QUICK_BACKEND still chooses another.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // The software scene graph draws on the GUI thread unless told
    // otherwise, and the GUI thread handles the watch's commands: a redraw
    // of the setup window at 200 % outlasts the gap between two moves, and
    // with a counter changing on every command the commands queue behind
    // the frames. Drawn on a thread of its own, a frame costs the GUI
    // thread only the scene's synchronisation. QSG_RENDER_LOOP still
    // chooses another.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) {
      qputenv("QSG_RENDER_LOOP", "threaded");
    }
    useTranslations(QLocale());
    return true;
  }();
  Q_UNUSED(styled);
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QQuickWindow* createWindow(QQmlEngine& engine, const QString& file, const QVariantMap& properties, QString* error) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Ui/") + file));
  // Qt 6.4 crashes creating a component that failed to load; ask first.
  if (component.isError()) {
    if (error != nullptr) *error = component.errorString();
    return nullptr;
  }
  QObject* object = component.createWithInitialProperties(properties);
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window == nullptr) {
    if (error != nullptr) *error = component.errorString();
    delete object;
  }
  return window;
}

}  // namespace tavrin
