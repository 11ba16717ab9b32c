#pragma once

#include "output/PointerPlatform.h"
#include "platform/uinput/UinputDevice.h"
#include "platform/uinput/UinputDisplayLayout.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

// Pointer output through /dev/uinput (or the pointer service's sockets for
// a user who may not write it), for sessions where no X server takes
// our input (wlroots compositors, consoles). The compositor reads our
// virtual devices like any mouse, so nothing tells us where the cursor is
// or how the outputs are laid out: the displays are those given at
// construction, or the ones a followed layout was last set to, and the
// cursor is where we last placed it.
//
// Two devices, because a device with both relative and absolute axes is
// read as one or the other (xf86-input-libinput keeps only the relative
// axes of such a device, and the kernel's own vmmouse driver splits into
// two devices for the same reason): relative motion, the wheel and clicks
// where the pointer is go through a relative mouse; aim and clicks at a
// point go through an absolute pointer whose range is the union of the
// displays, in global pixels.
//
// When a device vanishes or a write fails, every post returns false and
// both devices are made anew on a later call, at most once a second.
class UinputPointerPlatform final : public PointerPlatform {
 public:
  // One crown step is one wheel notch, 120 high-resolution units.
  static constexpr int hiResPerNotch = 120;
  // Used when no display was given.
  static constexpr Rect fallbackDisplay{0, 0, 1920, 1080};

  // Makes a device; one that is not open failed.
  using DeviceOpener = std::function<UinputDevice(UinputDevice::Kind, Rect layout)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit UinputPointerPlatform(std::vector<Rect> displays, std::string path = "/dev/uinput");
  UinputPointerPlatform(std::vector<Rect> displays, DeviceOpener opener, Clock clock = {});
  ~UinputPointerPlatform() override;

  std::optional<Point> cursorLocation() override;
  bool postMouseEvent(MouseEventType type, Point point, MouseButton button) override;
  bool postRelativeMotion(Vector delta) override;
  bool postScroll(std::int32_t pixels) override;
  Rect mainDisplayBounds() override;
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t capacity) override;
  CursorReads cursorReads() const override { return {.tracking = false, .placedOnly = true}; }

  // From now on the displays are `layout`'s whenever it is set. The
  // devices stay as they are: compositors map an absolute device's whole
  // range onto the box of their outputs, whatever its units, so a new box
  // only scales the values sent. New devices would be opened by the
  // compositor some time after they appear (seconds under load), and what
  // is posted before that is lost.
  void followDisplays(std::shared_ptr<const UinputDisplayLayout> layout);

  // The bounding box of the displays.
  Rect layout() const { return layout_; }
  // The absolute device's axis range: the bounding box when it was made.
  Rect range() const { return range_; }
  // The absolute axis values a global point is sent as.
  std::array<int, 2> absoluteValue(Point point) const;

 private:
  using Kind = UinputDevice::Kind;

  bool usable();
  void refreshDisplays();
  void releaseHeld();
  bool postButtonInPlace(unsigned short code, bool press);
  bool send(Kind kind, std::span<const input_event> events);
  void lose();
  UinputDevice& device(Kind kind) { return kind == Kind::relative ? relative_ : absolute_; }

  std::vector<Rect> displays_;
  Rect layout_;
  Rect range_;
  std::shared_ptr<const UinputDisplayLayout> followed_;
  std::uint64_t followedGeneration_ = 0;
  DeviceOpener opener_;
  Clock clock_;
  UinputDevice relative_;
  UinputDevice absolute_;
  std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
  std::optional<Point> placed_;
  bool movedSincePlaced_ = false;
  // The absolute device's last axis values, as the kernel keeps them.
  std::array<int, 2> absoluteSent_{};
  double remainderX_ = 0;
  double remainderY_ = 0;
  int wheelRemainder_ = 0;
  // Which device pressed each button (left, right): it must release it.
  std::array<std::optional<Kind>, 2> held_;
};

}  // namespace tavrin
