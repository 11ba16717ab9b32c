#pragma once

#include "platform/uinput/UinputDisplayLayout.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct kde_output_order_v1;

namespace tavrin {

// Keeps a UinputDisplayLayout at the outputs the session's Wayland
// compositor lists, for a receiver without Qt screens (the headless one):
// the compositor maps our absolute device onto the box of its outputs in
// its own logical coordinates, so that box is what the aim is projected
// on. Each output's logical geometry comes from xdg-output where the
// compositor offers it (it accounts for fractional scales), else from
// wl_output's position, mode, scale and transform. The main one is the
// first of the compositor's output order where it tells one (KWin's
// kde_output_order_v1: the user's primary first), else the first output
// it announced, as Qt takes it for its primary screen on Wayland. Outputs
// coming and going are followed on the thread that made this (its event
// loop).
class WaylandOutputFollower : public QObject {
 public:
  // Connects to the compositor WAYLAND_DISPLAY names and reads its outputs
  // before returning; with no compositor the layout is left as it was.
  explicit WaylandOutputFollower(std::shared_ptr<UinputDisplayLayout> layout, QObject* parent = nullptr);
  ~WaylandOutputFollower() override;

  WaylandOutputFollower(const WaylandOutputFollower&) = delete;
  WaylandOutputFollower& operator=(const WaylandOutputFollower&) = delete;

  bool connected() const { return display_ != nullptr; }

 private:
  // The protocol's callbacks, in the source file.
  friend struct WaylandOutputListeners;

  struct Output {
    WaylandOutputFollower* follower = nullptr;
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* logical = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t scale = 1;
    std::int32_t transform = 0;
    std::string connector;  // wl_output's name, which the output order names
    std::optional<Rect> logicalGeometry;
  };

  void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
  void removeGlobal(std::uint32_t name);
  void follow(Output& output);
  void readEvents();
  void publish();
  void disconnect();

  std::shared_ptr<UinputDisplayLayout> layout_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zxdg_output_manager_v1* logicalManager_ = nullptr;
  kde_output_order_v1* order_ = nullptr;
  std::vector<std::string> orderComing_;  // the list being sent, until its done
  std::vector<std::string> outputOrder_;  // the compositor's last full list
  // In the order the compositor announced them; stable addresses for the listeners.
  std::vector<std::unique_ptr<Output>> outputs_;
  std::optional<std::vector<Rect>> published_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavrin
