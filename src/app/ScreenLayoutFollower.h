#pragma once

#include "platform/uinput/UinputDisplayLayout.h"

#include <QObject>

#include <memory>

namespace tavrin {

// Keeps a UinputDisplayLayout at the monitors Qt reports, the primary
// first, as monitors are plugged in, removed or rearranged: uinput has no
// other way to learn the layout its absolute range must span, and a
// portal's stream of the whole desktop says nothing of the monitors in it. Without a
// QGuiApplication (headless) on a Wayland session, at the outputs the
// compositor lists; with neither the layout stays empty.
class ScreenLayoutFollower : public QObject {
 public:
  explicit ScreenLayoutFollower(QObject* parent = nullptr);

  std::shared_ptr<UinputDisplayLayout> layout() const { return layout_; }

 private:
  std::shared_ptr<UinputDisplayLayout> layout_ = std::make_shared<UinputDisplayLayout>();
};

}  // namespace tavrin
