#include "platform/x11/X11Connection.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tavrin {

namespace {

// A server that accepted the socket but does not run (stopped, hung) never
// sends its setup, and xcb_connect waits for it without a limit.
constexpr auto connectLimit = std::chrono::milliseconds(500);

struct Attempt {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
};

// Displays with a connect still waiting on a thread of its own: no second
// one is started while the first waits, so a long freeze costs one thread.
std::mutex pendingMutex;
std::set<std::string> pendingDisplays;

// A connection in XCB's error state; xcb_disconnect leaves it alone.
xcb_connection_t* failedConnection() { return xcb_connect_to_fd(-1, nullptr); }

xcb_connection_t* connectWithin(const std::string& displayName, int& screen) {
  {
    const std::lock_guard lock(pendingMutex);
    if (!pendingDisplays.insert(displayName).second) {
      return failedConnection();
    }
  }
  auto attempt = std::make_shared<Attempt>();
  std::thread([attempt, displayName] {
    int connectedScreen = 0;
    xcb_connection_t* connection =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &connectedScreen);
    {
      const std::lock_guard lock(pendingMutex);
      pendingDisplays.erase(displayName);
    }
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      xcb_disconnect(connection);
      return;
    }
    attempt->connection = connection;
    attempt->screen = connectedScreen;
    attempt->finished = true;
    attempt->done.notify_all();
  }).detach();
  std::unique_lock lock(attempt->mutex);
  if (!attempt->done.wait_for(lock, connectLimit, [&] { return attempt->finished; })) {
    attempt->abandoned = true;
    return failedConnection();
  }
  screen = attempt->screen;
  return attempt->connection;
}

}  // namespace

X11Connection::X11Connection(const std::string& displayName) {
  int screenNumber = 0;
  connection_.reset(connectWithin(displayName, screenNumber));
  const char* fromEnvironment = std::getenv("DISPLAY");
  displayName_ = !displayName.empty() ? displayName : (fromEnvironment ? fromEnvironment : "");
  if (broken()) {
    return;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem > 0) {
    screen_ = screens.data;
    root_ = screen_->root;
  }
}

bool X11Connection::roundTrip() const {
  if (broken()) {
    return false;
  }
  auto reply = x11Reply(xcb_get_input_focus_reply(get(), xcb_get_input_focus(get()), nullptr));
  return reply != nullptr && !broken();
}

bool X11Connection::answersWithin(std::chrono::milliseconds limit) const {
  if (broken()) {
    return false;
  }
  auto* c = get();
  const auto cookie = xcb_get_input_focus(c);
  xcb_flush(c);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads whatever the socket holds without waiting.
    if (xcb_poll_for_reply(c, cookie.sequence, &reply, &error) != 0) {
      const bool answered = reply != nullptr;
      std::free(reply);
      std::free(error);
      return answered && !broken();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (broken() || left.count() <= 0) {
      xcb_discard_reply(c, cookie.sequence);
      return false;
    }
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tavrin
