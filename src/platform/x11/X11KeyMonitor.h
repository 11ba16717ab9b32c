#pragma once

#include "output/GlobalKeyMonitor.h"
#include "platform/x11/X11Connection.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tavrin {

// Key presses on the whole X display through XInput2 raw key events on the
// root window: no grab, so the focused application still gets every key.
// Events are read on the main thread through a socket notifier. While
// handlers exist and the display cannot be reached (not started yet, or
// gone and restarting), it tries again once a second.
class X11KeyMonitor final : public GlobalKeyMonitor {
  Q_OBJECT

 public:
  explicit X11KeyMonitor(std::string displayName = {}, QObject* parent = nullptr);
  ~X11KeyMonitor() override;

  std::optional<Token> addMonitor(Handler handler) override;
  void removeMonitor(Token token) override;

  std::size_t monitorCount() const { return handlers_.size(); }
  bool isListening() const override { return listening_; }

 private:
  bool open();
  void close();
  void connectOrRetry();
  void setListening(bool listening);
  void readEvents();
  void dispatch(Key key);

  std::string displayName_;
  std::unique_ptr<X11Connection> connection_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::uint8_t xinputOpcode_ = 0;
  std::uint32_t escapeKeycode_ = 0;
  std::map<Token, Handler> handlers_;
  Token nextToken_ = 1;
  bool listening_ = false;
  QTimer retryTimer_;
};

}  // namespace tavrin
