#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// Our Qt Quick style and module path, once per engine, before any view.
void prepareViews(QQmlEngine& engine);

// One of the module's windows (SetupWindow.qml, StatusPanelWindow.qml) with
// its required properties; null, with `error` filled, when it cannot be made.
QQuickWindow* createWindow(QQmlEngine& engine, const QString& file, const QVariantMap& properties,
                           QString* error = nullptr);

}  // namespace tavrin
