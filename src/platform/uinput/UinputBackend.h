#pragma once

#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/UinputInputTrust.h"
#include "platform/uinput/UinputPointerPlatform.h"

#include <memory>
#include <string>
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
    std::uint64_t seen = 0;
    auto platform = std::make_unique<UinputPointerPlatform>(layout->changedSince(seen).value_or(std::vector<Rect>{}), path);
    platform->followDisplays(layout);
    return platform;
  };
}

inline std::unique_ptr<InputTrust> makeUinputInputTrust(std::string path = "/dev/uinput") {
  return std::make_unique<UinputInputTrust>(std::move(path));
}

}  // namespace tavrin
