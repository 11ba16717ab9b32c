#pragma once

// The seat's keyboards as the pointer service's key monitor reports them
// (EvdevKeyMonitor): presses only, on the thread the monitor lives on, and
// no monitor at all when no keyboard can be read. The test presses keys
// from its own thread; each press has been handled when `press` returns.
#include "output/GlobalKeyMonitor.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <map>

namespace tavrin::test {

class FakeKeyMonitor final : public GlobalKeyMonitor {
 public:
  std::atomic<bool> readable{true};

  std::optional<Token> addMonitor(Handler handler) override {
    if (!readable) return std::nullopt;
    handlers_.emplace(next_, std::move(handler));
    ++monitors;
    return next_++;
  }
  void removeMonitor(Token token) override {
    if (handlers_.erase(token) > 0) --monitors;
  }
  bool isListening() const override { return monitors > 0; }

  void press(Key key) {
    auto dispatch = [this, key] {
      auto handlers = handlers_;
      for (auto& [token, handler] : handlers) {
        if (handlers_.contains(token)) handler(key);
      }
    };
    if (QThread::currentThread() == thread()) {
      dispatch();
    } else {
      QMetaObject::invokeMethod(this, dispatch, Qt::BlockingQueuedConnection);
    }
  }

  // Monitors added and not removed: the keyboards are read while any is.
  std::atomic<int> monitors{0};

 private:
  std::map<Token, Handler> handlers_;
  Token next_ = 1;
};

}  // namespace tavrin::test
