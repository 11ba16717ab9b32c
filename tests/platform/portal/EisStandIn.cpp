/*
 * Acts as the server end of libeis inside the test's Qt loop and turns a client's input events
 * into text lines for record_. addClient makes a socket, and the notifier calls dispatch when
 * libeis has something to read. There a client passes through connect, seat, bind and devices
 * before its motion, button and scroll events arrive. clients_ holds one reference for each
 * connected client, given up either on its disconnect event or in disconnectAll.
 */
#include "platform/portal/EisStandIn.h"

#include "platform/portal/PortalStandInLayout.h"

#include <libeis.h>

#include <algorithm>
#include <array>

namespace tavrin::test {

namespace {

// Matched to standInMonitors by index in addDevice, so it must not be shorter than that list.
constexpr std::array<double, 2> monitorScales{1.0, 1.5};

// Capabilities and regions have to be set before eis_device_add announces the device. The resume
// follows because a new device starts paused and the client may not send through it until then.
// The caller owns the returned reference.
eis_device* addDevice(eis_seat* seat, const char* name, eis_device_capability motion, bool regions) {
  eis_device* device = eis_seat_new_device(seat);
  eis_device_configure_name(device, name);
  eis_device_configure_capability(device, motion);
  eis_device_configure_capability(device, EIS_DEVICE_CAP_BUTTON);
  eis_device_configure_capability(device, EIS_DEVICE_CAP_SCROLL);
  if (regions) {
    // The index is tested before it is lowered, so an unsigned count down ends without wrapping:
    // two monitors give 1, then 0.
    for (std::size_t i = std::size(standInMonitors); i-- > 0;) {
      const auto& area = standInMonitors[i].area;
      eis_region* region = eis_device_new_region(device);
      eis_region_set_offset(region, std::uint32_t(area.x), std::uint32_t(area.y));
      eis_region_set_size(region, std::uint32_t(area.width), std::uint32_t(area.height));
      eis_region_set_physical_scale(region, monitorScales[i]);
      eis_region_add(region);
      eis_region_unref(region);
    }
  }
  eis_device_add(device);
  eis_device_resume(device);
  return device;
}

}  // namespace

EisStandIn::EisStandIn(std::function<void(const QString&)> record)
    : record_(std::move(record)), eis_(eis_new(nullptr)) {
  // A failed setup leaves notifier_ null, which addClient reports as -1.
  if (eis_setup_backend_fd(eis_) != 0) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(eis_get_fd(eis_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
}

EisStandIn::~EisStandIn() {
  // The notifier goes first, as it watches a descriptor that belongs to eis_.
  notifier_.reset();
  for (eis_client* client : clients_) eis_client_unref(client);
  eis_unref(eis_);
}

int EisStandIn::addClient() {
  return notifier_ ? eis_backend_fd_add_client(eis_) : -1;
}

void EisStandIn::disconnectAll() {
  for (eis_client* client : clients_) {
    eis_client_disconnect(client);
    eis_client_unref(client);
  }
  // Emptied before dispatch, so disconnect events for these clients find no entry and do not drop
  // the reference a second time.
  clients_.clear();
  dispatch();
}

void EisStandIn::dispatch() {
  eis_dispatch(eis_);
  while (eis_event* event = eis_get_event(eis_)) {
    switch (eis_event_get_type(event)) {
      case EIS_EVENT_CLIENT_CONNECT: {
        eis_client* client = eis_event_get_client(event);
        eis_client_connect(client);
        // The event only lends the client, so a reference is taken to keep it after the event is
        // released.
        clients_.push_back(eis_client_ref(client));
        eis_seat* seat = eis_client_new_seat(client, "seat0");
        for (auto capability : {EIS_DEVICE_CAP_POINTER, EIS_DEVICE_CAP_POINTER_ABSOLUTE, EIS_DEVICE_CAP_BUTTON,
                                EIS_DEVICE_CAP_SCROLL}) {
          eis_seat_configure_capability(seat, capability);
        }
        eis_seat_add(seat);
        eis_seat_unref(seat);
        break;
      }
      case EIS_EVENT_CLIENT_DISCONNECT: {
        eis_client* client = eis_event_get_client(event);
        const auto known = std::find(clients_.begin(), clients_.end(), client);
        if (known != clients_.end()) {
          eis_client_disconnect(client);
          eis_client_unref(client);
          clients_.erase(known);
        }
        break;
      }
      case EIS_EVENT_SEAT_BIND:
        // A client that binds both kinds of motion gets two devices, each with buttons and
        // scrolling as well.
        if (eis_event_seat_has_capability(event, EIS_DEVICE_CAP_POINTER)) {
          eis_device_unref(addDevice(eis_event_get_seat(event), "relative", EIS_DEVICE_CAP_POINTER, false));
        }
        if (eis_event_seat_has_capability(event, EIS_DEVICE_CAP_POINTER_ABSOLUTE)) {
          eis_device_unref(addDevice(eis_event_get_seat(event), "absolute", EIS_DEVICE_CAP_POINTER_ABSOLUTE, true));
        }
        break;
      case EIS_EVENT_POINTER_MOTION:
        // Twelve significant digits keep fractions that the default six would round: 1234.5678
        // would become 1234.57.
        record_(QStringLiteral("EisMotion %1 %2")
                    .arg(eis_event_pointer_get_dx(event), 0, 'g', 12)
                    .arg(eis_event_pointer_get_dy(event), 0, 'g', 12));
        break;
      case EIS_EVENT_POINTER_MOTION_ABSOLUTE:
        record_(QStringLiteral("EisMotionAbsolute %1 %2")
                    .arg(eis_event_pointer_get_absolute_x(event), 0, 'g', 12)
                    .arg(eis_event_pointer_get_absolute_y(event), 0, 'g', 12));
        break;
      case EIS_EVENT_BUTTON_BUTTON:
        record_(QStringLiteral("EisButton %1 %2")
                    .arg(eis_event_button_get_button(event))
                    .arg(eis_event_button_get_is_press(event) ? 1 : 0));
        break;
      case EIS_EVENT_SCROLL_DISCRETE:
        // libei counts a wheel step as 120, so one step on the vertical axis is recorded as
        // "EisScrollDiscrete 0 120".
        record_(QStringLiteral("EisScrollDiscrete %1 %2")
                    .arg(eis_event_scroll_get_discrete_dx(event))
                    .arg(eis_event_scroll_get_discrete_dy(event)));
        break;
      default:
        break;
    }
    eis_event_unref(event);
  }
}

}  // namespace tavrin::test
