/*
 * Sends pointer events through libei and keeps track of the devices the compositor offers. Events
 * from the server change `devices_` in `handleEvents`; `send` handles those first, then picks a
 * device that may emulate, puts the event on it and closes it with a frame. `last_` keeps buttons
 * and the wheel on the device used before where it can, and `lastRegion_` tells `moveTo` whether a
 * point enters another output.
 */
#include "platform/portal/PortalEisSender.h"

#include <libei.h>
#include <poll.h>

#include <algorithm>

namespace tavrin {

PortalEisSender::PortalEisSender(int fd, bool edgeBarrier) : ei_(ei_new_sender(nullptr)), edgeBarrier_(edgeBarrier) {
  ei_configure_name(ei_, "Tavrin Receiver");
  // On failure the object stays usable but idle: `dispatch` returns at once, no device ever
  // arrives, and the sending methods return false.
  if (ei_setup_backend_fd(ei_, fd) != 0) {
    connected_ = false;
  }
  dispatch();
}

PortalEisSender::~PortalEisSender() {
  // The references taken when the devices were added are given back before the context goes.
  for (auto& device : devices_) {
    ei_device_unref(device.device);
  }
  ei_unref(ei_);
}

void PortalEisSender::dispatch() {
  if (!connected_) {
    return;
  }
  ei_dispatch(ei_);
  handleEvents();
}

void PortalEisSender::handleEvents() {
  while (ei_event* event = ei_get_event(ei_)) {
    // Borrowed from the event, which is released at the end of the loop; a device that is kept
    // needs a reference of its own.
    ei_device* device = ei_event_get_device(event);
    switch (ei_event_get_type(event)) {
      case EI_EVENT_DISCONNECT:
        connected_ = false;
        break;
      case EI_EVENT_SEAT_ADDED:
        ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER, EI_DEVICE_CAP_POINTER_ABSOLUTE,
                                  EI_DEVICE_CAP_BUTTON, EI_DEVICE_CAP_SCROLL, nullptr);
        break;
      case EI_EVENT_DEVICE_ADDED:
        // Added as not emulating: it may not send until the server resumes it.
        devices_.push_back({ei_device_ref(device), false});
        ++devicesChanged_;
        lastRegion_.reset();
        break;
      case EI_EVENT_DEVICE_RESUMED:
        // Each device must start emulating before its first event.
        for (auto& known : devices_) {
          if (known.device == device && !known.emulating) {
            // Counted up first, so the numbers start at 1 and a device resumed after a pause
            // begins under a new one.
            ei_device_start_emulating(device, ++sequence_);
            known.emulating = true;
          }
        }
        break;
      case EI_EVENT_DEVICE_PAUSED:
        for (auto& known : devices_) {
          if (known.device == device) known.emulating = false;
        }
        break;
      case EI_EVENT_DEVICE_REMOVED:
        forget(device);
        break;
      default:
        break;
    }
    ei_event_unref(event);
  }
}

void PortalEisSender::forget(ei_device* device) {
  const auto gone = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.device == device; });
  if (gone == devices_.end()) {
    return;
  }
  // Cleared before the reference goes, so that `sending` never compares with a device that no
  // longer exists.
  if (last_ == device) last_ = nullptr;
  ei_device_unref(gone->device);
  devices_.erase(gone);
  ++devicesChanged_;
  lastRegion_.reset();
}

// Loops because one wake-up may bring just part of what is needed, such as the seat without its
// devices. A `bound` of zero still handles what has already arrived, then returns without waiting.
bool PortalEisSender::settle(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    dispatch();
    if (!connected_) {
      return false;
    }
    if (sending(EI_DEVICE_CAP_POINTER) && sending(EI_DEVICE_CAP_POINTER_ABSOLUTE)) {
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd descriptor{ei_get_fd(ei_), POLLIN, 0};
    // The result is not needed: after data, a timeout or an interruption alike, the loop
    // dispatches again and works out the time left. With a bound of 500 ms and data after 20, the
    // next wait is at most 480.
    poll(&descriptor, 1, int(left.count()));
  }
}

// Prefers the device used last, otherwise the first that fits; null when none may send. The
// pointer leads into `devices_` and holds until a device is added or removed, so it must not be
// kept across a `dispatch`.
PortalEisSender::Device* PortalEisSender::sending(unsigned capability) {
  Device* found = nullptr;
  for (auto& device : devices_) {
    if (device.emulating && ei_device_has_capability(device.device, static_cast<ei_device_capability>(capability))) {
      if (device.device == last_) return &device;
      if (!found) found = &device;
    }
  }
  return found;
}

void PortalEisSender::frame(Device& device) {
  ei_device_frame(device.device, ei_now(ei_));
  last_ = device.device;
}

template <class Event>
bool PortalEisSender::send(unsigned capability, Event event) {
  // Pauses and removals that have already arrived are taken in before a device is chosen.
  dispatch();
  Device* device = sending(capability);
  if (!device) {
    return false;
  }
  event(device->device);
  frame(*device);
  return true;
}

bool PortalEisSender::motion(double dx, double dy) {
  lastRegion_.reset();
  return send(EI_DEVICE_CAP_POINTER, [&](ei_device* device) { ei_device_pointer_motion(device, dx, dy); });
}

// Where KWin holds the pointer between outputs, a point on another output
// crosses when sent a second time, through the middle of that output: held
// at the edge's end, in a corner, the pointer would stay there however
// often the point came (KWin 6.3 kept it at 1279,0 for 1920,0).
bool PortalEisSender::moveTo(Point point) {
  const auto once = [&](Point to) {
    return send(EI_DEVICE_CAP_POINTER_ABSOLUTE,
                [&](ei_device* device) { ei_device_pointer_motion_absolute(device, to.x, to.y); });
  };
  // Only a barrier needs to know which output a point is on.
  if (!edgeBarrier_) {
    return once(point);
  }
  const auto region = regionHolding(point);
  // With outputs of 1280x1024 side by side, going from 100,100 to 1900,10 sends 1920,512 twice and
  // then 1900,10; a further point on that output is sent once. A point in no region has no middle
  // and stands in for it.
  if (region != lastRegion_) {
    const Point middle = region ? Point{region->midX(), region->midY()} : point;
    if (!once(middle) || !once(middle)) return false;
  }
  if (!once(point)) {
    return false;
  }
  // Set after every send has succeeded; after a failure the next call tries the whole crossing
  // again.
  lastRegion_ = region;
  return true;
}

std::optional<Rect> PortalEisSender::regionHolding(Point point) const {
  for (const Rect& region : regions()) {
    if (region.contains(point)) return region;
  }
  return std::nullopt;
}

bool PortalEisSender::button(std::uint32_t code, bool pressed) {
  return send(EI_DEVICE_CAP_BUTTON, [&](ei_device* device) { ei_device_button_button(device, code, pressed); });
}

bool PortalEisSender::scroll(std::int32_t discrete) {
  // The 0 is the horizontal part, so this scrolls vertically: -240 is two notches up.
  return send(EI_DEVICE_CAP_SCROLL, [&](ei_device* device) { ei_device_scroll_discrete(device, 0, discrete); });
}

std::vector<Rect> PortalEisSender::regions() const {
  std::vector<Rect> result;
  for (const auto& device : devices_) {
    if (!ei_device_has_capability(device.device, EI_DEVICE_CAP_POINTER_ABSOLUTE)) {
      continue;
    }
    for (std::size_t i = 0; ei_region* region = ei_device_get_region(device.device, i); ++i) {
      result.push_back(Rect{double(ei_region_get_x(region)), double(ei_region_get_y(region)),
                            double(ei_region_get_width(region)), double(ei_region_get_height(region))});
    }
    // Regions come from the first absolute device alone, so a second one cannot list the same
    // monitors twice. A paused device counts as well.
    break;
  }
  return result;
}

}  // namespace tavrin
