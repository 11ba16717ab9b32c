#pragma once

#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/PointerBundle.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/UinputInputTrust.h"
#include "platform/uinput/UinputPointerPlatform.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// What the application needs to run its pointer output through uinput.
// `displays` are the monitors in global pixels, the main one first (Qt's
// screens); none leaves one 1920x1080 display at the origin.
inline CoreGraphicsMouseEventPoster::PlatformFactory uinputPlatformFactory(std::vector<Rect> displays,
                                                                           std::string path = "/dev/uinput") {
  return [displays = std::move(displays), path = std::move(path)]() -> std::unique_ptr<PointerPlatform> {
    return std::make_unique<UinputPointerPlatform>(displays, path);
  };
}

// The same, following `layout` as the screens change.
inline CoreGraphicsMouseEventPoster::PlatformFactory uinputPlatformFactory(
    std::shared_ptr<const UinputDisplayLayout> layout, std::string path = "/dev/uinput") {
  return [layout = std::move(layout), path = std::move(path)]() -> std::unique_ptr<PointerPlatform> {
    auto platform = std::make_unique<UinputPointerPlatform>(layout->current(), path);
    platform->followDisplays(layout);
    return platform;
  };
}

inline std::unique_ptr<InputTrust> makeUinputInputTrust(std::string path = "/dev/uinput") {
  auto trust = std::make_unique<UinputInputTrust>(std::move(path));
  // Switched back to this session: the service may now say yes.
  trust->followSessionActivation(QDBusConnection::systemBus());
  return trust;
}

// The backend as the program runs it: the platform following `layout` and
// its trust check, with `keys`, the session's key monitor.
inline PointerBundle makeUinputBackend(std::shared_ptr<const UinputDisplayLayout> layout,
                                       std::unique_ptr<GlobalKeyMonitor> keys,
                                       const std::string& path = "/dev/uinput") {
  return {uinputPlatformFactory(std::move(layout), path), makeUinputInputTrust(path), std::move(keys)};
}

}  // namespace tavrin
