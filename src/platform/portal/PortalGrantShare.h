#pragma once

#include "platform/portal/PortalGrant.h"
#include "pointer/Rect.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavrin {

// The current grant, written by the session on the main thread and read by
// the platform on the poster thread. Empty while nothing is granted.
// Beside it, the desktop's primary monitor where the desktop said which it
// is; it may change while the grant holds.
class PortalGrantShare {
 public:
  void set(std::shared_ptr<const PortalGrant> grant) {
    std::lock_guard lock(mutex_);
    grant_ = std::move(grant);
  }

  std::shared_ptr<const PortalGrant> current() const {
    std::lock_guard lock(mutex_);
    return grant_;
  }

  void setPrimary(std::optional<Rect> primary) {
    std::lock_guard lock(mutex_);
    primary_ = primary;
  }

  std::optional<Rect> primary() const {
    std::lock_guard lock(mutex_);
    return primary_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PortalGrant> grant_;
  std::optional<Rect> primary_;
};

}  // namespace tavrin
