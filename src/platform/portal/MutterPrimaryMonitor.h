#pragma once

#include "platform/portal/PortalGrantShare.h"
#include "pointer/Rect.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tavrin {

// GNOME's primary monitor, kept in a PortalGrantShare: mutter's
// DisplayConfig on the session bus gives its logical monitors with their
// place, scale and which is primary, and signals MonitorsChanged when the
// user makes another one primary or moves them. Neither the portal's
// streams nor libei's regions say which one is.
//
// Nothing waits: the question goes out at once and again at every
// MonitorsChanged; an answer that does not come within `bound`, an error or
// a reply of another shape leaves no primary, and the displays keep their
// own order. Main thread only.
class MutterPrimaryMonitor final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultBound{2000};

  MutterPrimaryMonitor(QDBusConnection bus, std::shared_ptr<PortalGrantShare> share, QObject* parent = nullptr,
                       std::chrono::milliseconds bound = defaultBound);

  // The primary logical monitor of GetCurrentState's reply, in the
  // desktop's layout coordinates; none where the reply names none or is not
  // of that method's shape.
  static std::optional<Rect> primaryOf(const QDBusMessage& reply);

 private slots:
  void ask();

 private:
  QDBusConnection bus_;
  std::shared_ptr<PortalGrantShare> share_;
  std::chrono::milliseconds bound_;
  bool asking_ = false;
  // MonitorsChanged came while a question was out: its answer may be older.
  bool askAgain_ = false;
};

}  // namespace tavrin
