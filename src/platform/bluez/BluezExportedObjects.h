#pragma once

#include <QDBusVirtualObject>

#include <functional>

namespace tavrin::bluez {

// Every object under one path prefix, handled by functions: calls arrive
// on the thread this object lives in (the main thread) and each is answered
// by hand, exactly once.
class BluezExportedObjects final : public QDBusVirtualObject {
 public:
  using Handler = std::function<bool(const QDBusMessage&)>;
  using Introspector = std::function<QString(const QString&)>;

  BluezExportedObjects(Handler handler, Introspector introspector, QObject* parent = nullptr)
      : QDBusVirtualObject(parent), handler_(std::move(handler)), introspector_(std::move(introspector)) {}

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override { return handler_(message); }
  QString introspect(const QString& path) const override { return introspector_(path); }

 private:
  Handler handler_;
  Introspector introspector_;
};

}  // namespace tavrin::bluez
