/*
 * Keeps a shared display layout in step with the compositor's outputs, over a Wayland connection
 * of its own. The constructor connects and fetches the first state with blocking roundtrips; after
 * that a socket notifier drives readEvents(), which dispatches events to the static listeners.
 * Those gather values per output and call publish() at each "done", which builds the list of
 * rectangles, puts the main output first and sets the layout if anything changed. When the
 * connection fails, the protocol objects are torn down and the layout keeps its last value.
 */
#include "platform/wayland/WaylandOutputFollower.h"

#include "xdg-output-unstable-v1-client.h"
#ifdef TAVRIN_HAVE_KDE_OUTPUT_ORDER
#include "kde-output-order-v1-client.h"
#endif

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrin {

namespace {

// What each output looks like in the compositor's logical space without
// xdg-output: its mode divided by its (integer) scale, turned by its transform.
Rect fromOutput(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t scale,
                std::int32_t transform) {
  // A scale below 1 counts as 1, because the mode is divided by it.
  return monitorArea(x, y, width, height, std::max(1, scale), static_cast<unsigned>(transform));
}

}  // namespace

// C callbacks for libwayland. `data` is the pointer given when the listener was added: the
// follower for the registry and the output order, one Output for the rest. Each table must list
// its functions in the protocol's event order.
struct WaylandOutputListeners {
  using Follower = WaylandOutputFollower;
  using Output = WaylandOutputFollower::Output;

  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<Follower*>(data)->addGlobal(name, interface, version);
  }
  static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<Follower*>(data)->removeGlobal(name);
  }
  static constexpr wl_registry_listener registry{global, globalRemove};

  static void geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                       std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
    output->transform = transform;
  }
  static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    // An output may announce several modes; only the current one gives its size.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* output = static_cast<Output*>(data);
    output->modeWidth = width;
    output->modeHeight = height;
  }
  // Position, mode and scale come as separate events, so publishing waits for this one and does
  // not show a half-updated output.
  static void done(void* data, wl_output*) {
    static_cast<Output*>(data)->follower->publish();
  }
  static void scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
  }
  static void outputName(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->connector = name;
  }
  static void outputDescription(void*, wl_output*, const char*) {}
  static constexpr wl_output_listener output{geometry, mode, done, scale, outputName, outputDescription};

  static void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto& geometry = logical(data);
    geometry.x = x;
    geometry.y = y;
  }
  static void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto& geometry = logical(data);
    geometry.width = width;
    geometry.height = height;
  }
  // Before version 3 xdg-output has its own done; since, wl_output's says it.
  static void logicalDone(void* data, zxdg_output_v1*) {
    static_cast<Output*>(data)->follower->publish();
  }
  static void name(void*, zxdg_output_v1*, const char*) {}
  static void description(void*, zxdg_output_v1*, const char*) {}
  static constexpr zxdg_output_v1_listener logicalOutput{logicalPosition, logicalSize, logicalDone, name, description};

#ifdef TAVRIN_HAVE_KDE_OUTPUT_ORDER
  static void orderOutput(void* data, kde_output_order_v1*, const char* name) {
    static_cast<Follower*>(data)->orderComing_.emplace_back(name);
  }
  static void orderDone(void* data, kde_output_order_v1*) {
    auto* follower = static_cast<Follower*>(data);
    // The names collected since the last done replace the old order as a whole, and the collecting
    // list starts empty again.
    follower->outputOrder_ = std::exchange(follower->orderComing_, {});
    follower->publish();
  }
  static constexpr kde_output_order_v1_listener order{orderOutput, orderDone};
#endif

  // Created by the first xdg-output event. From then on publish() uses it instead of the wl_output
  // values, and leaves the output out while its size is still zero.
  static Rect& logical(void* data) {
    auto* output = static_cast<Output*>(data);
    if (!output->logicalGeometry) output->logicalGeometry = Rect{};
    return *output->logicalGeometry;
  }
};

WaylandOutputFollower::WaylandOutputFollower(std::shared_ptr<UinputDisplayLayout> layout, QObject* parent)
    : QObject(parent), layout_(std::move(layout)) {
  display_ = wl_display_connect(nullptr);
  // Without a compositor the object stays idle and never sets the layout.
  if (!display_) {
    return;
  }
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &WaylandOutputListeners::registry, this);
  // The globals, then what the outputs bound in the first say of themselves.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    disconnect();
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &WaylandOutputFollower::readEvents);
}

WaylandOutputFollower::~WaylandOutputFollower() {
  disconnect();
}

void WaylandOutputFollower::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<Output>();
    output->follower = this;
    output->name = name;
    // Version 4 says the output's name, which the output order names.
    output->output =
        static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 4u)));
    // The listener keeps this raw pointer, so each Output lives on the heap, where growth of
    // outputs_ does not move it.
    wl_output_add_listener(output->output, &WaylandOutputListeners::output, output.get());
    outputs_.push_back(std::move(output));
    follow(*outputs_.back());
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    logicalManager_ = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry_, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    // Globals come in any order: outputs bound before the manager get their xdg-output here, later
    // ones in the branch above.
    for (auto& output : outputs_) {
      follow(*output);
    }
  }
#ifdef TAVRIN_HAVE_KDE_OUTPUT_ORDER
  else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0) {
    order_ = static_cast<kde_output_order_v1*>(wl_registry_bind(registry_, name, &kde_output_order_v1_interface, 1));
    kde_output_order_v1_add_listener(order_, &WaylandOutputListeners::order, this);
  }
#endif
}

void WaylandOutputFollower::removeGlobal(std::uint32_t name) {
  // The name may belong to a global that is not an output; then nothing changes.
  const auto gone = std::ranges::find(outputs_, name, [](const auto& output) { return output->name; });
  if (gone == outputs_.end()) {
    return;
  }
  if ((*gone)->logical) zxdg_output_v1_destroy((*gone)->logical);
  wl_output_destroy((*gone)->output);
  outputs_.erase(gone);
  // A removed output sends no done of its own, so the shorter list is published here.
  publish();
}

// Does nothing until the manager is known or when the output already has its xdg-output, so it may
// be called repeatedly.
void WaylandOutputFollower::follow(Output& output) {
  if (logicalManager_ && !output.logical) {
    output.logical = zxdg_output_manager_v1_get_xdg_output(logicalManager_, output.output);
    zxdg_output_v1_add_listener(output.logical, &WaylandOutputListeners::logicalOutput, &output);
  }
}

void WaylandOutputFollower::readEvents() {
  bool failed = false;
  // prepare_read refuses while events are still queued, so those are dispatched first. Once it
  // succeeds, wl_display_read_events must follow, as it does below; after a failure here no read
  // was prepared and that call is skipped.
  while (!failed && wl_display_prepare_read(display_) != 0) {
    failed = wl_display_dispatch_pending(display_) < 0;
  }
  failed = failed || wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0;
  if (failed) {
    // The compositor went away, so the session is ending: the last layout stays.
    notifier_->setEnabled(false);
    // This runs inside the notifier's own signal, so the notifier is deleted later from the event
    // loop. Releasing it first keeps disconnect() from deleting it at once.
    notifier_.release()->deleteLater();
    disconnect();
    return;
  }
  // Sends the requests the handlers queued, such as binding a new output; reading alone does not
  // send them.
  wl_display_flush(display_);
}

void WaylandOutputFollower::publish() {
  std::vector<Rect> displays;
  const std::string* main = outputOrder_.empty() ? nullptr : &outputOrder_.front();
  for (const auto& output : outputs_) {
    const Rect geometry = output->logicalGeometry.value_or(fromOutput(
        output->x, output->y, output->modeWidth, output->modeHeight, output->scale, output->transform));
    // An output that has not said its size yet is left out until it does.
    if (geometry.width > 0 && geometry.height > 0) {
      displays.push_back(geometry);
      if (main && output->connector == *main) {
        // Moves the rectangle just added to the front and keeps the others in order: A, B, then
        // main C becomes C, A, B.
        std::rotate(displays.begin(), displays.end() - 1, displays.end());
      }
    }
  }
  // Several done events can describe the same state; comparing first spares the layout's readers a
  // change that is none.
  if (displays != published_) {
    published_ = displays;
    layout_->set(std::move(displays));
  }
}

// The notifier goes first because it watches the connection's socket, and the connection goes last
// because the other objects belong to it. Cleared pointers and list make a second call harmless,
// as when the destructor runs after a failed read.
void WaylandOutputFollower::disconnect() {
  notifier_.reset();
  for (auto& output : outputs_) {
    if (output->logical) zxdg_output_v1_destroy(output->logical);
    wl_output_destroy(output->output);
  }
  outputs_.clear();
#ifdef TAVRIN_HAVE_KDE_OUTPUT_ORDER
  if (order_) kde_output_order_v1_destroy(order_);
#endif
  order_ = nullptr;
  if (logicalManager_) zxdg_output_manager_v1_destroy(logicalManager_);
  logicalManager_ = nullptr;
  if (registry_) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (display_) wl_display_disconnect(display_);
  display_ = nullptr;
}

}  // namespace tavrin
