#pragma once

#include "pointer/AimFilter.h"
#include "output/MouseEventType.h"
#include "pointer/Point.h"
#include "output/PointerPlatform.h"
#include "pointer/PointerTimeline.h"
#include "pointer/Rect.h"
#include "pointer/SettingBounds.h"
#include "pointer/Tick.h"
#include "input/InputAction.h"

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tavrin {

// The event poster's state and logic, without its thread: every call comes
// from one thread (the poster's queue), and time comes from the clock it is
// given, so tests can drive it tick by tick.
class PointerPoster {
 public:
  using Clock = std::function<double()>;  // seconds of uptime
  using EventSink = std::function<void(MouseEventType, Point, MouseButton)>;

  static constexpr double tickInterval = tavrin::tickInterval;
  static constexpr double aimGap = 0.3;
  static constexpr double glideFactor = 0.8111243971624381;  // 1 - e^(-5/3)
  static constexpr double minimumStep = 0.05;

  // With a sink, mouse button and movement events go to it instead of the
  // platform; scrolling always goes to the platform.
  PointerPoster(PointerPlatform& platform, Clock clock, EventSink eventSink = {});

  void handle(const InputAction& action);
  void tick();
  void configure(double sensitivity, double vertical, bool invertX, bool invertY);
  // Keeps the history buffer, so a new aim sequence records without allocating.
  void clear();

  // False when a tick could change nothing: no target, no held drag and no
  // aim sample within the last 0.3 s. The queue lets its timer sleep then.
  bool wantsTicks() const;

  // Read-only views for tests and diagnostics.
  bool dragging() const { return dragging_; }
  std::optional<Point> target() const { return target_; }
  Point shown() const { return shown_; }
  const std::vector<Rect>& displays() const { return displays_; }
  const Rect& screen() const { return screen_; }

 private:
  void handleMove(const action::Move& move, double now);
  void handleAim(const action::Aim& aim, double now);
  void handleDragStart(std::uint32_t timestamp, double now);
  void handleDragEnd(std::uint32_t timestamp, double now);
  void refreshDisplays(double now);
  Point rewind(std::uint32_t timestamp, double now);
  void postClick(MouseButton button, Point point);
  void release();
  void emitEvent(MouseEventType type, Point point, MouseButton button);
  void emitMove(Point point);
  Point bounded(Point point) const;
  bool aimIsRecent(double now) const { return now - lastSample_ < aimGap; }
  std::optional<Point> knownPosition();

  PointerPlatform& platform_;
  Clock clock_;
  EventSink eventSink_;

  AimFilter filterX_;
  AimFilter filterY_;
  PointerTimeline timeline_;
  std::optional<Point> target_;
  bool needsInitialMove_ = false;
  Point shown_;
  double lastSample_ = -std::numeric_limits<double>::infinity();
  double freezeUntil_ = 0;
  // A drag started in a pause waits this long for aim.
  double pauseDragUntil_ = 0;
  // The platform took a relative move: where it put the pointer is the
  // compositor's to know. Aim places it again.
  bool movedByCompositor_ = false;
  bool dragging_ = false;
  double sensitivity_ = defaultPointerSensitivity;
  double vertical_ = defaultVerticalSensitivity;
  bool invertX_ = false;
  bool invertY_ = false;
  std::vector<Rect> displays_;
  Rect screen_;
  double lastDisplayRefresh_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tavrin
