#pragma once

#include <functional>
#include <optional>

namespace tavrin {

// Key presses seen system-wide, whichever application has the focus,
// without taking them away from it. Handlers run on the main thread.
class GlobalKeyMonitor {
 public:
  enum class Key { escape, other };
  using Handler = std::function<void(Key)>;
  using Token = int;

  virtual ~GlobalKeyMonitor() = default;

  // Absent when the platform could not install a monitor.
  virtual std::optional<Token> addMonitor(Handler handler) = 0;
  virtual void removeMonitor(Token token) = 0;
};

}  // namespace tavrin
