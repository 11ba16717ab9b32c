#pragma once

#include "platform/portal/PortalGrant.h"

#include <memory>
#include <mutex>
#include <utility>

namespace tavrin {

// The current grant, written by the session on the main thread and read by
// the platform on the poster thread. Empty while nothing is granted.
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

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PortalGrant> grant_;
};

}  // namespace tavrin
