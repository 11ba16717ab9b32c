/*
 * Sorts the display into one of four outcomes, and asks about XTEST only once the connection has
 * answered within the limit.
 */
#include "platform/x11/X11SessionProbe.h"

#include "platform/x11/X11Connection.h"

#include <xcb/xtest.h>

#include <cstdlib>

namespace tavrin {

X11Session probeX11Session(std::chrono::milliseconds limit) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return X11Session::absent;
  }
  const X11Connection connection;
  if (!connection.answersWithin(limit)) {
    return X11Session::unreachable;
  }
  // The reply belongs to xcb's own cache, so it must not be freed here.
  const auto* xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
  return xtest != nullptr && xtest->present ? X11Session::withXTest : X11Session::withoutXTest;
}

}  // namespace tavrin
