#pragma once

#include "pointer/Point.h"
#include "pointer/Rect.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

struct ei;
struct ei_device;

namespace tavrin {

// The pointer through libei, on the socket the portal's ConnectToEIS gave.
// The compositor's EIS offers a seat; we bind the pointer, absolute motion,
// buttons and the wheel, and it adds devices (GNOME 48 and KWin 6: one
// relative, one absolute) that may send once it resumes them. An absolute
// device's regions are the monitors, in desktop-wide logical pixels, each
// with its place and scale, in no fixed order.
// One thread only. Nothing waits except `settle`, which is bounded.
class PortalEisSender {
 public:
  // Takes ownership of `fd`. With `edgeBarrier` (KWin 6), a point in
  // another region than the last one is sent twice: the barrier between
  // outputs catches the first.
  explicit PortalEisSender(int fd, bool edgeBarrier = false);
  ~PortalEisSender();
  PortalEisSender(const PortalEisSender&) = delete;
  PortalEisSender& operator=(const PortalEisSender&) = delete;

  // Handles what the server sent so far, without waiting.
  void dispatch();
  // Waits at most `bound` until a device with relative and one with
  // absolute motion may send: they come a few milliseconds after Start's
  // reply. True when both can.
  bool settle(std::chrono::milliseconds bound);
  // False once the server has closed the connection.
  bool connected() const { return connected_; }

  bool motion(double dx, double dy);
  // `point` must lie inside one of `regions()`.
  bool moveTo(Point point);
  bool button(std::uint32_t code, bool pressed);
  // In libei's discrete steps: 120 is one wheel notch, positive down.
  bool scroll(std::int32_t discrete);

  // The absolute device's regions; empty before it came.
  std::vector<Rect> regions() const;
  // Counts the devices that came and went: regions() changes only with it.
  std::uint64_t devicesChanged() const { return devicesChanged_; }

 private:
  struct Device {
    ei_device* device = nullptr;
    bool emulating = false;
  };

  void handleEvents();
  Device* sending(unsigned capability);
  void frame(Device& device);
  // The event on the device for `capability` that may send, then a frame.
  template <class Event>
  bool send(unsigned capability, Event event);
  void forget(ei_device* device);
  std::optional<Rect> regionHolding(Point point) const;

  ei* ei_ = nullptr;
  bool connected_ = true;
  std::uint32_t sequence_ = 0;
  std::uint64_t devicesChanged_ = 0;
  std::vector<Device> devices_;
  // The device that moved last: buttons and the wheel go with it.
  ei_device* last_ = nullptr;
  bool edgeBarrier_ = false;
  // The region of the last absolute point; none once relative motion or a
  // new device may have taken the pointer elsewhere.
  std::optional<Rect> lastRegion_;
};

}  // namespace tavrin
