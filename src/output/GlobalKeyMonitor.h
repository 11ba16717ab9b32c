#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavrin {

// Key presses seen system-wide, whichever application has the focus,
// without taking them away from it. Handlers run on the main thread.
class GlobalKeyMonitor : public QObject {
  Q_OBJECT

 public:
  enum class Key { escape, other };
  using Handler = std::function<void(Key)>;
  using Token = int;

  using QObject::QObject;
  ~GlobalKeyMonitor() override = default;

  // Absent when the platform has no source of global keys at all. A source
  // that is there but not reachable yet (a display still starting, or one
  // that restarted) keeps the handler and delivers once it connects.
  virtual std::optional<Token> addMonitor(Handler handler) = 0;
  virtual void removeMonitor(Token token) = 0;

  // Key events are arriving.
  virtual bool isListening() const = 0;

  // Keyboards whose keys another program takes for itself, so that none
  // reach us: their names. Told before a change of isListening it causes.
  virtual QStringList heldKeyboards() const { return {}; }

 signals:
  void listeningChanged(bool listening);
  void heldKeyboardsChanged(const QStringList& held);
  // The source turned out to be absent after all (asked late and refused):
  // as when addMonitor gave nothing, until listeningChanged(true).
  void sourceRefused();
};

}  // namespace tavrin
