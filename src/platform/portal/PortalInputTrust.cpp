#include "platform/portal/PortalInputTrust.h"

#include <string>

namespace tavrin {

namespace {

std::string withDetail(const char* reason, const QString& detail) {
  return detail.isEmpty() ? std::string(reason) : std::string(reason) + " (" + detail.toStdString() + ")";
}

}  // namespace

PortalInputTrust::PortalInputTrust(PortalRemoteDesktopSession& session) : session_(&session) {}

PortalInputTrust::~PortalInputTrust() { QObject::disconnect(changed_); }

// The desktop ends a session whenever it likes (Stop sharing, the screen
// locking): told at once, not at the next idle check seconds later.
void PortalInputTrust::setChangeHandler(std::function<void()> changed) {
  QObject::disconnect(changed_);
  if (session_ && changed) {
    changed_ = QObject::connect(session_, &PortalRemoteDesktopSession::stateChanged, session_,
                                [changed = std::move(changed)] { changed(); });
  }
}

InputTrust::Check PortalInputTrust::check() {
  if (!session_) {
    return {false, noPortalReason};
  }
  using State = PortalRemoteDesktopSession::State;
  switch (session_->state()) {
    case State::granted:
      return {true, {}};
    case State::asking:
      if (session_->tokenRefused()) return {false, tokenRefusedReason};
      if (session_->restoring()) return {false, restoringReason};
      return {false, notAllowedReason};
    case State::notStarted:
      return {false, notAllowedReason};
    case State::denied:
      return {false, deniedReason};
    case State::failed:
      return {false, withDetail(failedReason, session_->failure())};
    case State::screenOnly:
      return {false, screenOnlyReason};
    case State::closed:
      return {false, withDetail(closedReason, session_->failure())};
    case State::unavailable:
      return {false, withDetail(noPortalReason, session_->failure())};
  }
  return {false, notAllowedReason};
}

void PortalInputTrust::request() {
  if (session_) {
    session_->start();
  }
}

}  // namespace tavrin
