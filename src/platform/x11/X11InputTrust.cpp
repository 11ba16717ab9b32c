#include "platform/x11/X11InputTrust.h"

#include <QCoreApplication>

#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace tavrin {

namespace {

std::string words(const char* text) { return QCoreApplication::translate("X11InputTrust", text).toStdString(); }

std::string words(const char* text, const std::string& display) {
  return QCoreApplication::translate("X11InputTrust", text).arg(QString::fromStdString(display)).toStdString();
}

}  // namespace

X11InputTrust::X11InputTrust(std::string displayName) : displayName_(std::move(displayName)) {}

InputTrust::Check X11InputTrust::check() {
  if (displayName_.empty() && std::getenv("DISPLAY") == nullptr) {
    return {false, words(QT_TRANSLATE_NOOP("X11InputTrust", "No X display: DISPLAY is not set."))};
  }
  // Asked every second on the main thread: a server that does not answer
  // (stopped, hung) costs a quarter of a second, never the whole program.
  // Only a connection that broke is made anew; connecting to a hung server
  // would wait for it.
  constexpr auto limit = std::chrono::milliseconds(250);
  if (connection_ && !connection_->broken()) {
    if (!connection_->answersWithin(limit)) {
      return {false, words(QT_TRANSLATE_NOOP("X11InputTrust", "The X display %1 does not answer."),
                         connection_->displayName())};
    }
  } else {
    connection_ = std::make_unique<X11Connection>(displayName_);
    if (!connection_->answersWithin(limit)) {
      return {false, words(QT_TRANSLATE_NOOP("X11InputTrust", "Cannot reach the X display %1."),
                         connection_->displayName())};
    }
  }
  const auto* xtest = xcb_get_extension_data(connection_->get(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    return {false, words(QT_TRANSLATE_NOOP("X11InputTrust", "The X display %1 does not offer the XTEST extension."),
                         connection_->displayName())};
  }
  return {true, {}};
}

}  // namespace tavrin
