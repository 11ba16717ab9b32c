#pragma once

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// A private Xvfb on a free display number, stopped by its process id when
// the object goes (or when the test process dies).
//
// It runs with -noreset: by default an X server resets when its last client
// disconnects, which throws away every monitor that `xrandr --setmonitor`
// defined as soon as xrandr itself exits.
class XvfbServer {
 public:
  struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
  };

  // Throws when Xvfb does not come up. `extraArguments` go to Xvfb as they
  // are: "-extension", "XTEST" to run without XTest, or ":N" to take a
  // given display number instead of a free one.
  explicit XvfbServer(int width = 3360, int height = 1080, const std::vector<std::string>& extraArguments = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N"
  const std::string& display() const { return display_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  bool running() { return process_ && process_->running(); }

  // Replaces the automatic whole-screen monitor by these, in this order,
  // through xrandr. The first monitor takes over the screen's only output,
  // so the server drops the monitor it made for that output. Throws when
  // xrandr fails.
  void setMonitors(const std::vector<Monitor>& monitors);

  // Ends the server (SIGTERM: it closes its clients' connections and
  // removes its socket and lock file, so its number can be used again).
  void stop();

 private:
  void xrandr(const std::vector<std::string>& arguments);

  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

}  // namespace tavrin::test
