/*
 * Turns the portal session's state into the yes or no, with a reason, that the permission code
 * shows. `check` reads the session afresh at each call and keeps no copy, `request` starts it
 * again, and `setChangeHandler` passes on its state changes.
 */
#include "platform/portal/PortalInputTrust.h"

#include <QCoreApplication>

#include <string>

namespace tavrin {

namespace {

// `reason` is the lookup key for the translation, so it must be one of the marked source texts.
// `detail` follows in brackets as it came, untranslated.
std::string words(const char* reason, const QString& detail = {}) {
  const QString text = QCoreApplication::translate("PortalInputTrust", reason);
  return (detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')')).toStdString();
}

}  // namespace

// `asking` matters in the asking state alone; asking afresh and not having started share the text
// at the end.
std::string PortalInputTrust::reason(PortalRemoteDesktopSession::State state, const QString& failure, Asking asking) {
  using State = PortalRemoteDesktopSession::State;
  switch (state) {
    case State::granted:
      return {};
    case State::asking:
      if (asking == Asking::tokenRefused) return words(tokenRefusedReason);
      if (asking == Asking::restoring) return words(restoringReason);
      break;
    case State::notStarted:
      break;
    case State::denied:
      return words(deniedReason);
    case State::failed:
      return words(failedReason, failure);
    case State::screenOnly:
      return words(screenOnlyReason);
    case State::closed:
      return words(closedReason, failure);
    case State::unavailable:
      return words(noPortalReason, failure);
  }
  return words(notAllowedReason);
}

PortalInputTrust::PortalInputTrust(PortalRemoteDesktopSession& session) : session_(&session) {}

// The connection's context is the session, not this object, so it would otherwise outlive the
// trust and go on calling the handler.
PortalInputTrust::~PortalInputTrust() { QObject::disconnect(changed_); }

// The desktop ends a session whenever it likes (Stop sharing, the screen
// locking): told at once, not at the next idle check seconds later.
void PortalInputTrust::setChangeHandler(std::function<void()> changed) {
  // Drops the previous handler first, so there is at most one; an empty `changed` just removes it.
  QObject::disconnect(changed_);
  if (session_ && changed) {
    changed_ = QObject::connect(session_, &PortalRemoteDesktopSession::stateChanged, session_,
                                [changed = std::move(changed)] { changed(); });
  }
}

InputTrust::Check PortalInputTrust::check() {
  // The pointer turns null when the session is destroyed, which then reads as no portal.
  if (!session_) {
    return {false, reason(PortalRemoteDesktopSession::State::unavailable, {})};
  }
  const auto state = session_->state();
  // A refused token is looked at first, so it wins if the session reports both.
  const Asking asking =
      session_->tokenRefused() ? Asking::tokenRefused : session_->restoring() ? Asking::restoring : Asking::afresh;
  return {state == PortalRemoteDesktopSession::State::granted, reason(state, session_->failure(), asking)};
}

void PortalInputTrust::request() {
  if (session_) {
    session_->start();
  }
}

}  // namespace tavrin
