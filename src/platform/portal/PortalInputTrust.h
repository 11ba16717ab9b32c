#pragma once

#include "output/InputTrust.h"
#include "platform/portal/PortalRemoteDesktopSession.h"

#include <QPointer>
#include <QtGlobal>

#include <string>

#include <type_traits>

namespace tavrin {

// Trust on Wayland is the user's consent to the portal session: granted
// only while the session runs with the pointer device. check() reads the
// session's state and never waits; request() asks the desktop again.
class PortalInputTrust final : public InputTrust {
 public:
  // Source texts, English; shown translated.
  static constexpr const char* notAllowedReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop has not allowed this program to control the pointer. When it asks, tick \"Allow remote "
      "interaction\" where offered and choose Share.");
  // The stored grant is on its way: the desktop asks nothing unless it has
  // forgotten it (GNOME may, after the user signs out).
  static constexpr const char* restoringReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop is restoring this program's earlier permission to control the pointer. If it asks again, it "
      "has forgotten it: tick \"Allow remote interaction\" where offered and choose Share.");
  static constexpr const char* tokenRefusedReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop no longer accepts this program's saved permission to control the pointer, so it asks again: "
      "tick \"Allow remote interaction\" where offered and choose Share.");
  static constexpr const char* deniedReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop did not allow this program to control the pointer. Choose Grant access to ask again.");
  // Start's response 2: the desktop failed, nobody refused.
  static constexpr const char* failedReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop could not start this program's control of the pointer. Choose Grant access to try again.");
  // GNOME's dialog leaves its "Allow remote interaction" box unticked: a
  // user who only chooses Share gives the screen and keeps the pointer.
  static constexpr const char* screenOnlyReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop shared the screen but not the pointer. Choose Grant access, then tick \"Allow remote "
      "interaction\" before Share.");
  static constexpr const char* closedReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "The desktop ended this program's control of the pointer. Choose Grant access to ask again.");
  static constexpr const char* noPortalReason = QT_TRANSLATE_NOOP("PortalInputTrust",
      "No desktop portal offers control of the pointer in this session.");

  // While asking: afresh, with a stored grant on its way, or after the
  // desktop refused the stored one.
  enum class Asking { afresh, restoring, tokenRefused };
  // What check() says in each state, in the user's language; `failure`
  // is the desktop's own word on it, where it gave one.
  static std::string reason(PortalRemoteDesktopSession::State state, const QString& failure,
                            Asking asking = Asking::afresh);

  // The session must live on the same (main) thread.
  explicit PortalInputTrust(PortalRemoteDesktopSession& session);
  ~PortalInputTrust() override;
  PortalInputTrust(const PortalInputTrust&) = delete;
  PortalInputTrust& operator=(const PortalInputTrust&) = delete;

  Check check() override;
  void request() override;
  void setChangeHandler(std::function<void()> changed) override;

 private:
  QPointer<PortalRemoteDesktopSession> session_;
  QMetaObject::Connection changed_;
};

}  // namespace tavrin
