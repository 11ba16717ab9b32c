/*
 * Starts the real receiver as a child process and judges it from outside: by the lines it prints,
 * how it exits, the name it owns on a private session bus, and the windows that X11, Wayland and
 * accessibility tools report. The base fixture supplies the home directory, the bus and the launch
 * options; derived fixtures add a window manager, a display that can be frozen, or a Wayland
 * compositor with or without a tray. The processes run side by side, so a test waits for a line, a
 * bus name or a window before it takes the step that depends on it. Output lines are consumed as
 * they are read, which makes the order of reads within a test matter.
 */
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessMappings.h"
#include "support/TemporaryDirectory.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// These texts are compared with whole output lines, so they must match the program's wording
// character for character.
const std::string fallbackLine = "No system tray on this desktop: the status panel is the main window.";
const std::string broughtForward = "Tavrin Receiver is already running; it was asked to show its status.";
const char* const busName = "dev.local.ostrel.TavrinReceiver";

// Polls until `done` holds or the time runs out.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The steady clock keeps the deadline right when the system time is changed during a run.
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition comes before the clock, so `done` runs at least once even with a zero timeout.
  // The deadline is looked at between polls and does not cut short a `done` that is itself waiting
  // for a tool's output.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The real program with a home of its own, a private session bus and no
// Bluetooth; windows on Xvfb or offscreen.
class DesktopApplicationTests : public ::testing::Test {
 protected:
  // With --allow-root: the build machine runs the tests as root, and the
  // option changes nothing for anyone else.
  test::ChildProcess::Options options(std::vector<std::string> arguments, std::vector<std::string> extra) {
    // Both inserts go to the front, so the later one ends up first: {"--headless"} becomes program
    // path, --allow-root, --headless.
    arguments.insert(arguments.begin(), "--allow-root");
    arguments.insert(arguments.begin(), TAVRIN_RECEIVER_PATH);
    const std::string home = home_.path().string();
    // The system bus address names a socket that is not created here, which is how Bluetooth is
    // kept away. DISPLAY and WAYLAND_DISPLAY are absent on purpose: a test that wants windows
    // passes them, or a Qt platform, through `extra`.
    std::vector<std::string> environment{
        "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
        "XDG_RUNTIME_DIR=" + home, "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home + "/no-system-bus", "PATH=/usr/bin:/bin"};
    environment.insert(environment.end(), extra.begin(), extra.end());
    // The fourth value is true for each child whose lines are read through readLine. The fifth
    // stays empty except for KWin, whose output goes to a log file.
    return {arguments, environment, {}, true, {}};
  }

  // Lines until one equals `wanted`; true when it came.
  static bool readUntil(test::ChildProcess& process, const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    // The timeout counts for one line, not for the whole call, so a process that keeps printing
    // other lines can hold this longer. Lines passed over are gone: a later call cannot find a
    // text that was printed before the one matched here.
    while (auto line = process.readLine(timeout)) {
      if (*line == wanted) return true;
    }
    return false;
  }

  // -1 stands both for a process that did not end within ten seconds and for one ended by a
  // signal, so comparing with 0 rejects either.
  static int exitCode(test::ChildProcess& process) {
    const auto status = process.wait(10s);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  // The X window tree, one line per window, as xwininfo prints it.
  std::vector<std::string> windowTree(const std::string& display) {
    test::ChildProcess tree({{"xwininfo", "-root", "-tree"}, {"DISPLAY=" + display, "PATH=/usr/bin:/bin"}, {}, true, {}});
    std::vector<std::string> lines;
    while (auto line = tree.readLine(5s)) lines.push_back(*line);
    // Waited for after its output has been read to the end, so the tool is not left with lines
    // nobody takes.
    tree.wait(5s);
    return lines;
  }

  // Whether our tray icon sits inside the tray host's panel window.
  bool iconDocked(const std::string& display) {
    // The tree is flat text, so nesting is read from the indent: children of the root window start
    // at column 5, deeper ones further right. Each line at column 5 sets or clears `inPanel`, and
    // it then holds for the deeper lines that follow. An icon line at column 8 after trayer's own
    // line therefore counts as docked, while the same line under another top-level window does
    // not.
    bool inPanel = false;
    for (const auto& line : windowTree(display)) {
      // A blank line gives npos, which is greater than 5, but it cannot contain the class name and
      // so never counts as the icon.
      const auto indent = line.find_first_not_of(' ');
      if (indent == 5) inPanel = line.find("(\"panel\" \"trayer\")") != std::string::npos;
      if (inPanel && indent > 5 && line.find("(\"tavrin-receiver\" \"tavrin-receiver\")") != std::string::npos) return true;
    }
    return false;
  }

  // Top-level windows of ours with the given size ("760x540").
  bool topLevelWindow(const std::string& display, const std::string& size) {
    // Column 5 means a direct child of the root window, so this suits displays without a window
    // manager that wraps windows in frames. The space before the size and the plus after it make
    // "760x540" match " 760x540+10+10" but not " 1760x540+0+0".
    for (const auto& line : windowTree(display)) {
      if (line.find_first_not_of(' ') == 5 && line.find("\"tavrin-receiver\"") != std::string::npos &&
          line.find(" " + size + "+") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // The caller owns the host and can stop it and start another on the same display, as the restart
  // test does.
  std::unique_ptr<test::ChildProcess> trayHost(const std::string& display) {
    return std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "24"},
        test::inheritedEnvironment({}, {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=" + home_.path().string()}),
        {},
        false,
        {}});
  }

  // Call this before the receiver starts: with setup marked as completed, a first launch shows the
  // main window without the setup window beside it. The temporary stream is closed at the end of
  // its statement, so the file is complete on return.
  void setupDone() {
    std::filesystem::create_directories(home_.path() / "config/tavrin");
    std::ofstream(home_.path() / "config/tavrin/tavrin-receiver.conf") << "[General]\nsetupCompleted=true\nsetupStep=3\n";
  }

  // Declared before `bus_`, which is built from its path. Members are destroyed in reverse, so the
  // bus goes before the directory it was given.
  test::TemporaryDirectory home_;
  test::PrivateSessionBus bus_{home_.path()};
};

// The first launch must own the bus name before the others start; otherwise one of them could take
// the name and become the receiver itself. Both a windowed and a headless launch then have to hand
// over and exit with 0, while the first goes on running.
TEST_F(DesktopApplicationTests, withoutTray_panelAndSetupOpenAsWindows_secondLaunchBringsTheFirstForward) {
  test::ChildProcess first(options({}, {"QT_QPA_PLATFORM=offscreen"}));
  ASSERT_TRUE(readUntil(first, fallbackLine));
  ASSERT_TRUE(waitFor([&] { return bus_.hasOwner(busName); }, 10s));
  // The windowed program leaves most memory unlocked; the pages for its keys
  // are locked and left out of dumps all the same.
  const auto mappings = test::processMappings(first.pid());
  // Both flags have to be on the same mapping: one that is locked and another that is left out of
  // dumps do not add up to a pass.
  EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(),
                          [](const test::ProcessMapping& mapping) { return mapping.has("lo") && mapping.has("dd"); }));

  test::ChildProcess second(options({}, {"QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(second.readLine(10s), broughtForward);
  EXPECT_EQ(exitCode(second), 0);

  test::ChildProcess headless(options({"--headless"}, {}));
  EXPECT_EQ(headless.readLine(10s), broughtForward);
  EXPECT_EQ(exitCode(headless), 0);

  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.kill(SIGTERM), 0) << "SIGTERM ends the event loop";
}

// The roles are turned round: a receiver without windows owns the name, and a launch that could
// open windows still gives way to it. The request is then seen in the output of the first process,
// not of the second.
TEST_F(DesktopApplicationTests, headlessReceiverHoldsTheSameName) {
  test::ChildProcess headless(options({"--headless"}, {}));
  ASSERT_TRUE(waitFor([&] { return bus_.hasOwner(busName); }, 10s));

  test::ChildProcess desktop(options({}, {"QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(desktop.readLine(10s), broughtForward);
  EXPECT_EQ(exitCode(desktop), 0);
  EXPECT_TRUE(readUntil(headless, "Another launch asked for the setup window; this receiver runs without windows."));
}

// Input allowed from the start (XTEST answers at once, as /dev/uinput does
// on a wlroots desktop): the headless receiver says so, as it does when a
// portal grants it later. It said nothing at all before.
TEST_F(DesktopApplicationTests, headlessWithInputAllowedFromTheStart_saysSo) {
  // Declared before the receiver and so destroyed after it: the display outlasts the program that
  // uses it.
  test::XvfbServer xvfb(1280, 800);
  test::ChildProcess receiver(options({"--headless"}, {"DISPLAY=" + xvfb.display()}));
  EXPECT_TRUE(readUntil(receiver, "input: allowed"));
}

// The reason must be the very first line, hence readLine and not readUntil, which would skip over
// anything printed before it.
TEST_F(DesktopApplicationTests, withoutDisplay_runsHeadlessAndSaysWhy) {
  test::ChildProcess receiver(options({}, {}));
  EXPECT_EQ(receiver.readLine(10s), "No display (DISPLAY is not set): running without windows (as with --headless).");
  EXPECT_TRUE(readUntil(receiver, "status: Bluetooth unavailable or off"));
}

// The name stands for a socket in XDG_RUNTIME_DIR, the test's home, where nothing creates it.
// DISPLAY is unset too, so there is no X server to fall back on and the message has to give both
// reasons.
TEST_F(DesktopApplicationTests, waylandSessionWhoseCompositorIsGone_runsHeadlessAndSaysWhy) {
  test::ChildProcess receiver(options({}, {"WAYLAND_DISPLAY=wayland-gone"}));
  EXPECT_EQ(receiver.readLine(10s), "No display (the Wayland compositor does not answer and DISPLAY is not set): running "
                                    "without windows (as with --headless).");
}

TEST_F(DesktopApplicationTests, unreachableDisplay_runsHeadlessAndSaysWhy) {
  // Relies on no X server listening on :97 of the machine that runs the tests.
  test::ChildProcess receiver(options({}, {"DISPLAY=:97"}));
  EXPECT_EQ(receiver.readLine(10s), "Cannot reach the X display :97: running without windows (as with --headless).");
  EXPECT_TRUE(receiver.running());
}

TEST_F(DesktopApplicationTests, x11WithTrayHost_iconDocks_andComesBackWhenTheHostRestarts) {
  test::XvfbServer xvfb(1280, 800);
  // The host is started ahead of the receiver, so that the program can find a tray when it looks
  // for one instead of falling back to a window.
  auto tray = trayHost(xvfb.display());
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb.display()}));
  ASSERT_TRUE(waitFor([&] { return iconDocked(xvfb.display()); }, 15s));
  // First run: the setup window comes up by itself, next to the icon.
  EXPECT_TRUE(waitFor([&] { return topLevelWindow(xvfb.display(), "760x540"); }, 10s));
  // Nothing has been read from the receiver so far, so a line printed at any time since its start
  // would turn up here and fail the check. It comes after the icon and the setup window are seen,
  // when the choice between tray and fallback has been made.
  EXPECT_FALSE(receiver.readLine(300ms).has_value()) << "no fallback line with a tray";

  tray->stop();
  // The icon must be seen to leave first; otherwise the check after the restart could be met by
  // the old docking.
  ASSERT_TRUE(waitFor([&] { return !iconDocked(xvfb.display()); }, 10s));
  tray = trayHost(xvfb.display());
  EXPECT_TRUE(waitFor([&] { return iconDocked(xvfb.display()); }, 15s));
  EXPECT_TRUE(receiver.running());
}

// By the tray, the panel a second launch brings up is kept out of the
// taskbar and the pager: it belongs to the icon.
TEST_F(DesktopApplicationTests, x11WithTrayHost_panelSkipsTheTaskbar) {
  test::XvfbServer xvfb(1280, 800);
  auto tray = trayHost(xvfb.display());
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb.display()}));
  ASSERT_TRUE(waitFor([&] { return iconDocked(xvfb.display()); }, 15s));
  // A docked icon does not prove that the name is taken, and without an owner the second launch
  // would have nobody to call.
  ASSERT_TRUE(waitFor([&] { return bus_.hasOwner(busName); }, 10s));
  test::ChildProcess second(options({}, {"DISPLAY=" + xvfb.display()}));
  EXPECT_EQ(second.readLine(10s), broughtForward);
  // The panel: our top-level window 340 wide.
  std::string panel;
  // The id is stored just before the poll succeeds, and a timeout ends the test, so xprop is not
  // run with an empty id.
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& line : windowTree(xvfb.display())) {
          if (line.find_first_not_of(' ') == 5 && line.find("\"tavrin-receiver\"") != std::string::npos &&
              line.find(" 340x") != std::string::npos) {
            // Cuts out the window id, the first word of the line: in `     0x400007 "Tavrin"` it
            // starts at 5 and the next space is at 13, so 13 - 5 = 8 characters give "0x400007".
            panel = line.substr(5, line.find(' ', 5) - 5);
            return true;
          }
        }
        return false;
      },
      10s));
  test::ChildProcess states(
      {{"xprop", "-id", panel, "_NET_WM_STATE"}, {"DISPLAY=" + xvfb.display(), "PATH=/usr/bin:/bin"}, {}, true, {}});
  // xprop prints a property on one line, so a single read holds all the states. No window manager
  // runs on this display to add states of its own.
  const auto line = states.readLine(5s);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << *line;
  EXPECT_NE(line->find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << *line;
}

// A window manager's client list: one entry per managed window.
struct ManagedWindow {
  // Hexadecimal text as wmctrl prints it, in a form that xwininfo takes back after -id.
  std::string id;
  // In pixels; x and y may be negative for a window that reaches past the left or top edge.
  int x, y, width, height;
  std::string title;
};

// Stock GNOME with no tray extension, as far as we are concerned: a window
// manager (openbox) and nobody to take a tray icon.
template <int width, int height>
class NoTrayDesktopOn : public DesktopApplicationTests {
 protected:
  // Runs after the base fixture and `xvfb_` are ready, so home, bus and display can be used here.
  // A constructor cannot hold a fatal ASSERT, so a missing window manager is recorded as a failure
  // and the test body still runs.
  NoTrayDesktopOn() {
    windowManager_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"openbox", "--sm-disable"},
        test::inheritedEnvironment({}, {"DISPLAY=" + xvfb_.display(), "PATH=/usr/bin:/bin", "HOME=" + home_.path().string(),
                                        "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()}),
        {},
        false,
        {}});
    // `wmctrl -m` exits with 0 once a window manager answers, and `run` turns any other ending
    // into no value, so this polls until openbox has taken over the display.
    EXPECT_TRUE(waitFor([&] { return run({"wmctrl", "-m"}).has_value(); }, 10s)) << "openbox did not start";
  }

  // The program's output, when it ended well.
  std::optional<std::vector<std::string>> run(std::vector<std::string> arguments) {
    test::ChildProcess process({std::move(arguments), {"DISPLAY=" + xvfb_.display(), "PATH=/usr/bin:/bin"}, {}, true, {}});
    std::vector<std::string> lines;
    while (auto line = process.readLine(5s)) lines.push_back(*line);
    const auto status = process.wait(5s);
    // Keeps failure apart from silence: a tool that ended with 0 and printed nothing gives an
    // empty vector, while a timeout, a signal or another exit code gives no value.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return lines;
  }

  // Our managed windows that are shown, with geometry and title (wmctrl -lpG).
  std::vector<ManagedWindow> shown(pid_t pid) {
    std::vector<ManagedWindow> windows;
    // The groups are id, pid, x, y, width, height and title; the desktop number (-1 for a window
    // on all desktops) and the host name are matched but not kept. "0x00a00003  0 4242 100 50 340
    // 420 host Tavrin" gives pid 4242, position 100,50, size 340x420 and title "Tavrin". The title
    // comes last and takes the rest of the line, spaces included. Static, because this function is
    // polled and the pattern need not be built anew.
    static const std::regex line(R"((0x[0-9a-f]+)\s+-?\d+\s+(\d+)\s+(-?\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s+\S+\s+(.*))");
    for (const auto& text : run({"wmctrl", "-lpG"}).value_or(std::vector<std::string>{})) {
      std::smatch m;
      // The match is tested first, so stoi sees nothing but digits.
      if (!std::regex_match(text, m, line) || std::stoi(m[2]) != pid) continue;
      // The window manager's list also holds windows that are not on screen, such as minimised
      // ones, so each is asked for its map state. A window that goes away between the two calls
      // makes xwininfo fail and is left out.
      const auto state = run({"xwininfo", "-id", m[1]});
      const bool viewable = state && std::any_of(state->begin(), state->end(), [](const std::string& l) {
                              return l.find("Map State: IsViewable") != std::string::npos;
                            });
      if (viewable) windows.push_back({m[1], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), m[7]});
    }
    return windows;
  }

  static std::vector<std::string> titles(const std::vector<ManagedWindow>& windows) {
    std::vector<std::string> result;
    for (const auto& window : windows) result.push_back(window.title);
    std::sort(result.begin(), result.end());
    return result;
  }

  // Declared before `windowManager_`, so the display is up before openbox starts and is destroyed
  // after it.
  test::XvfbServer xvfb_{width, height};
  std::unique_ptr<test::ChildProcess> windowManager_;
};
using NoTrayDesktopTests = NoTrayDesktopOn<1280, 800>;
// Too narrow for both windows at their natural size.
using NarrowNoTrayDesktopTests = NoTrayDesktopOn<1024, 768>;

TEST_F(NoTrayDesktopTests, firstRun_mainWindowAndSetupSideBySide_differentTitles) {
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb_.display()}));
  ASSERT_TRUE(readUntil(receiver, fallbackLine));
  // Two windows are awaited before they are looked at, since they may be mapped one after the
  // other and the code below indexes both.
  ASSERT_TRUE(waitFor([&] { return shown(receiver.pid()).size() == 2; }, 10s));
  const auto windows = shown(receiver.pid());
  EXPECT_EQ(titles(windows), (std::vector<std::string>{"Setup \u2014 Tavrin", "Tavrin"}));
  const auto& a = windows[0];
  const auto& b = windows[1];
  // Two rectangles are apart when one ends at or before the start of the other on either axis. A
  // window at x 100 and 340 wide ends at 440, so a neighbour starting at 440 passes and one
  // starting at 439 needs to be clear of it vertically.
  const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
  EXPECT_TRUE(apart) << "the setup window does not hide the status and its stop";
}

// The panel is 340 wide and the setup window 760, together 1100: that leaves 180 spare on a screen
// of 1280 but is 76 too many for 1024. The setup window has to give way here for the two to stay
// side by side.
TEST_F(NarrowNoTrayDesktopTests, firstRun_setupWindowNarrowsToStayBesideTheMainWindow) {
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb_.display()}));
  ASSERT_TRUE(readUntil(receiver, fallbackLine));
  ASSERT_TRUE(waitFor([&] { return shown(receiver.pid()).size() == 2; }, 10s));
  const auto windows = shown(receiver.pid());
  const auto& a = windows[0];
  const auto& b = windows[1];
  const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
  EXPECT_TRUE(apart) << a.title << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height << "; " << b.title
                     << " at " << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

TEST_F(NoTrayDesktopTests, closeIsExplained_secondLaunchShowsThePanel_ctrlQQuits) {
  // Has to come before the launch; with the setup window open as well, the checks for exactly one
  // window titled "Tavrin" could not hold.
  setupDone();
  // Line-buffered: its lines are read as they come.
  test::ChildProcess notifications({{"stdbuf", "-oL", "dbus-monitor", "--address", bus_.address(),
                                     "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
                                    {"PATH=/usr/bin:/bin"},
                                    {},
                                    true,
                                    {}});
  // Started after the monitor, which has to be listening by the time the window is closed and the
  // notification is sent.
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb_.display()}));
  ASSERT_TRUE(readUntil(receiver, fallbackLine));
  ASSERT_TRUE(waitFor([&] { return titles(shown(receiver.pid())) == std::vector<std::string>{"Tavrin"}; }, 10s))
      << "one main window, the status panel";

  // Closed from the window manager, as with the title bar's close button.
  ASSERT_TRUE(run({"wmctrl", "-F", "-c", "Tavrin"}).has_value());
  // Closing is judged by what is on screen, and the process is checked separately below: the
  // window must go while the program stays.
  ASSERT_TRUE(waitFor([&] { return shown(receiver.pid()).empty(); }, 10s));
  EXPECT_TRUE(receiver.running()) << "the watch is still served";
  bool told = false;
  // The monitor also prints the call's header and other arguments, so lines are skipped until the
  // summary. Stopping exactly there matters, because the next read takes the line that follows it.
  while (auto line = notifications.readLine(5s)) {
    if (line->find("string \"Tavrin keeps running\"") != std::string::npos) {
      told = true;
      break;
    }
  }
  EXPECT_TRUE(told) << "a notification says it keeps running and how to come back";
  // The body, short enough for a one-line banner, says what is true: no
  // watch is paired here yet.
  const auto body = notifications.readLine(5s);
  // Notify takes the body straight after the summary, and dbus-monitor prints one argument per
  // line, indented by three spaces; the line after the matched one is therefore the body.
  EXPECT_EQ(body.value_or(""), "   string \"No watch paired yet. Open Tavrin to pair or quit.\"");

  test::ChildProcess second(options({}, {"DISPLAY=" + xvfb_.display()}));
  EXPECT_EQ(second.readLine(10s), broughtForward);
  EXPECT_EQ(exitCode(second), 0);
  ASSERT_TRUE(waitFor([&] { return titles(shown(receiver.pid())) == std::vector<std::string>{"Tavrin"}; }, 10s))
      << "a second launch shows the panel again";

  // Brought to the front through the window manager, then Ctrl+Q typed.
  ASSERT_TRUE(run({"wmctrl", "-F", "-a", "Tavrin"}).has_value());
  // xdotool types into whichever window has the focus, so the keys wait until the active window
  // belongs to the receiver. While there is no active window the command may fail, which counts as
  // not yet.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto active = run({"xdotool", "getactivewindow", "getwindowpid"});
        return active && !active->empty() && active->front() == std::to_string(receiver.pid());
      },
      10s));
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+q"}).has_value());
  EXPECT_EQ(exitCode(receiver), 0) << "Ctrl+Q quits";
}

// Without a window manager the windows stay direct children of the root, which is what
// topLevelWindow looks for. The panel is looked for by its width of 340, at any depth.
TEST_F(DesktopApplicationTests, x11WithoutTray_panelAndSetupWindowsAreMapped) {
  test::XvfbServer xvfb(1280, 800);
  test::ChildProcess receiver(options({}, {"DISPLAY=" + xvfb.display()}));
  ASSERT_TRUE(readUntil(receiver, fallbackLine));
  EXPECT_TRUE(waitFor([&] { return topLevelWindow(xvfb.display(), "760x540"); }, 10s));
  EXPECT_TRUE(waitFor(
      [&] {
        for (const auto& line : windowTree(xvfb.display())) {
          if (line.find("\"tavrin-receiver\"") != std::string::npos && line.find(" 340x") != std::string::npos) return true;
        }
        return false;
      },
      10s));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Continues a stopped process when the test ends, however it ends (again,
// when the test already did).
struct Continued {
  pid_t pid;
  // SIGCONT has no effect on a process that already runs, so sending it a second time does no
  // harm.
  ~Continued() { ::kill(pid, SIGCONT); }
};

// A frozen X server (SIGSTOP) answers nothing, and must not freeze us: the
// input check gives up on it, another launch still reaches us over D-Bus,
// and SIGTERM still ends the program within a second.
class FrozenDisplayTests : public DesktopApplicationTests {
 protected:
  // The receiver must own the bus name before this is called. The second launch gets no DISPLAY,
  // so the frozen server cannot hold it up and any delay seen here comes from the receiver.
  void expectAnswersOverDBus(test::ChildProcess& receiver) {
    test::ChildProcess second(options({"--headless"}, {}));
    EXPECT_EQ(second.readLine(10s), broughtForward);
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_TRUE(readUntil(receiver, "Another launch asked for the setup window; this receiver runs without windows."));
  }

  // An ASSERT in here returns from this helper and not from the test that called it, so it is best
  // called as the last step.
  void expectEndsOnSigterm(test::ChildProcess& receiver) {
    // Taken before the signal is sent, so the printed time covers the whole way from signal to
    // exit.
    const auto terminated = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(receiver.pid(), SIGTERM), 0);
    // The one second is the requirement being tested, not a generous limit as elsewhere.
    const auto status = receiver.wait(1s);
    ASSERT_TRUE(status.has_value()) << "still running a second after SIGTERM";
    std::cout << "SIGTERM to exit: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - terminated)
                     .count()
              << " ms\n";
    // Dying from the signal would also end the process in time; it has to handle SIGTERM and
    // return 0 by itself.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }

  // The line for a display that was reached and then fell silent; for a server on :99 it reads
  // "input: not allowed (The X display :99 does not answer.)". A display that never answered at
  // startup is reported with other words, as frozenBeforeStart expects.
  std::string notAnswering(const test::XvfbServer& xvfb) {
    return "input: not allowed (The X display " + xvfb.display() + " does not answer.)";
  }
};

TEST_F(FrozenDisplayTests, frozenWhileRunning) {
  test::XvfbServer xvfb(1280, 800);
  test::ChildProcess receiver(options({"--headless"}, {"DISPLAY=" + xvfb.display()}));
  // Both waits let startup finish before the server is stopped, so that this covers a freeze in
  // normal running and not one during launch.
  ASSERT_TRUE(readUntil(receiver, "status: Bluetooth unavailable or off"));
  ASSERT_TRUE(waitFor([&] { return bus_.hasOwner(busName); }, 10s));

  ASSERT_EQ(::kill(xvfb.pid(), SIGSTOP), 0);
  // Declared after `xvfb` and so destroyed before it: the server runs again by the time its own
  // object is torn down, as a stopped process does not act on a request to end.
  const Continued thawed{xvfb.pid()};
  EXPECT_TRUE(readUntil(receiver, notAnswering(xvfb)));
  expectAnswersOverDBus(receiver);
  // The server is still stopped at this point, so the program has to end without an answer from X.
  expectEndsOnSigterm(receiver);
}

TEST_F(FrozenDisplayTests, frozenBeforeStart) {
  test::XvfbServer xvfb(1280, 800);
  // Stopped before the receiver exists, so even the opening of the connection gets no reply.
  ASSERT_EQ(::kill(xvfb.pid(), SIGSTOP), 0);
  const Continued thawed{xvfb.pid()};
  test::ChildProcess receiver(options({"--headless"}, {"DISPLAY=" + xvfb.display()}));
  EXPECT_TRUE(readUntil(receiver, "input: not allowed (Cannot reach the X display " + xvfb.display() + ".)"));
  ASSERT_TRUE(waitFor([&] { return bus_.hasOwner(busName); }, 10s));
  expectAnswersOverDBus(receiver);

  // Continued by hand, because the test goes on to check recovery; the guard repeats the signal at
  // the end. SIGTERM is then tried with the display working again.
  ASSERT_EQ(::kill(xvfb.pid(), SIGCONT), 0);
  EXPECT_TRUE(readUntil(receiver, "input: allowed")) << "the display is taken up once it runs again";
  expectEndsOnSigterm(receiver);
}


// A Wayland session with no Xwayland and no DISPLAY, on a real compositor:
// sway, headless (it refuses to run as root, so only an ordinary user
// runs these).
class WaylandDesktopTests : public DesktopApplicationTests {
 protected:
  // A skip returns from here and the test body is not run, which leaves both process members null.
  // Sway uses the test's home as its runtime directory, the same one the receiver is given, so its
  // sockets can be found there.
  void SetUp() override {
    if (::geteuid() == 0) GTEST_SKIP() << "sway does not run as root";
    if (!std::filesystem::exists("/usr/bin/sway")) GTEST_SKIP() << "sway is not installed";
    std::ofstream(home_.path() / "sway.conf") << "xwayland disable\n";
    sway_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"sway", "-c", (home_.path() / "sway.conf").string()},
        {"XDG_RUNTIME_DIR=" + home_.path().string(), "HOME=" + home_.path().string(), "PATH=/usr/bin:/bin",
         "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
        {},
        false,
        {}});
    // Two sockets are needed: the Wayland one for the receiver and the IPC one for swaymsg.
    ASSERT_TRUE(waitFor([&] { return !socket("wayland-").empty() && !socket("sway-ipc.").empty(); }, 15s))
        << "sway did not start";
    setupDone();
    // The accessibility bus, which a desktop session starts.
    accessibilityBus_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"/usr/libexec/at-spi-bus-launcher"},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin", "HOME=" + home_.path().string(),
         "XDG_RUNTIME_DIR=" + home_.path().string()},
        {},
        false,
        {}});
    ASSERT_TRUE(waitFor([&] { return bus_.hasOwner("org.a11y.Bus"); }, 10s)) << "no accessibility bus";
  }

  // Sway chooses the socket names itself, so they are found by prefix. Beside "wayland-1" lies
  // "wayland-1.lock", which is passed over. Returns an empty string while there is no match, which
  // SetUp uses for polling; directory order is unspecified, so one socket per prefix is assumed.
  std::string socket(const std::string& prefix) const {
    for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix) && !name.ends_with(".lock")) return entry.path().string();
    }
    return {};
  }

  std::vector<std::string> swaymsg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "swaymsg");
    test::ChildProcess process({std::move(arguments), {"SWAYSOCK=" + socket("sway-ipc."), "PATH=/usr/bin:/bin"}, {}, true, {}});
    std::vector<std::string> lines;
    while (auto line = process.readLine(5s)) lines.push_back(*line);
    process.wait(5s);
    return lines;
  }

  struct Window {
    std::string title;
    std::string appId;
    // The client's own area without the compositor's borders, in the coordinates of the whole
    // layout.
    int x, y, width, height;
  };

  // The windows the compositor shows for `pid`, read from its tree.
  std::vector<Window> windows(pid_t pid) {
    std::string text;
    for (const auto& line : swaymsg({"-t", "get_tree", "-r"})) text += line + '\n';
    // With exceptions turned off, text that is not JSON gives a discarded value, which ends below
    // as an empty list, so a poll can simply try again.
    const auto tree = nlohmann::json::parse(text, nullptr, false);
    std::vector<Window> found;
    // A std::function, because a plain lambda has no name by which to call itself for the child
    // nodes.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      // Outputs and containers without a pid read as 0 and do not match; `window_rect` must be
      // there too, since it is used below.
      if (node.value("pid", 0) == pid && node.contains("window_rect")) {
        const auto& rect = node["rect"];
        const auto& inner = node["window_rect"];
        // `window_rect` is relative to `rect`, so the two are added: a container at x 100 with its
        // content 2 further in gives 102.
        found.push_back({node.value("name", ""), node.value("app_id", ""), rect["x"].get<int>() + inner["x"].get<int>(),
                         rect["y"].get<int>() + inner["y"].get<int>(), inner["width"].get<int>(),
                         inner["height"].get<int>()});
      }
      // Sway keeps floating windows in a list of their own, so tiled and floating children are
      // both walked.
      for (const char* list : {"nodes", "floating_nodes"}) {
        if (node.contains(list)) for (const auto& child : node[list]) walk(child);
      }
    };
    if (!tree.is_discarded()) walk(tree);
    return found;
  }

  // Call it once the compositor is up, as the socket name is looked up at that moment. The second
  // variable makes Qt offer its accessibility tree without a screen reader present; the helper
  // scripts that press buttons and list windows depend on it.
  std::vector<std::string> wayland() const {
    return {"WAYLAND_DISPLAY=" + socket("wayland-"), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
  }

  std::unique_ptr<test::ChildProcess> sway_;
  std::unique_ptr<test::ChildProcess> accessibilityBus_;
};

TEST_F(WaylandDesktopTests, noXwayland_mainWindowOpensNatively_secondLaunchShowsIt_quitQuits) {
  test::ChildProcess receiver(options({}, wayland()));
  ASSERT_TRUE(readUntil(receiver, fallbackLine)) << "a window, not the headless fallback";
  ASSERT_TRUE(waitFor([&] { return windows(receiver.pid()).size() == 1; }, 15s));
  EXPECT_EQ(windows(receiver.pid()).front().title, "Tavrin");
  EXPECT_EQ(windows(receiver.pid()).front().appId, "dev.local.ostrel.TavrinReceiver");

  // In sway `kill` asks the matching window to close and sends no signal to the process, so the
  // receiver can be expected to go on running.
  swaymsg({"[pid=" + std::to_string(receiver.pid()) + "]", "kill"});
  ASSERT_TRUE(waitFor([&] { return windows(receiver.pid()).empty(); }, 10s));
  EXPECT_TRUE(receiver.running()) << "closing the window keeps serving the watch";

  test::ChildProcess second(options({}, wayland()));
  EXPECT_EQ(second.readLine(10s), broughtForward);
  EXPECT_EQ(exitCode(second), 0);
  ASSERT_TRUE(waitFor([&] { return windows(receiver.pid()).size() == 1; }, 10s)) << "a second launch shows it";

  // The compositor has no pointer or keyboard here: Quit is pressed over
  // AT-SPI, as a screen reader would.
  test::ChildProcess press({{TAVRIN_TESTS_SOURCE_DIR "/app/press_button.py", std::to_string(receiver.pid()), "Quit"},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin", "HOME=" + home_.path().string(),
                             "XDG_RUNTIME_DIR=" + home_.path().string()},
                            {},
                            true,
                            {}});
  // Checked before the receiver's own exit, so that a button that was not found shows up as such
  // and not just as a program that failed to quit.
  EXPECT_EQ(exitCode(press), 0) << "found the Quit button";
  EXPECT_EQ(exitCode(receiver), 0) << "Quit quits";
}

// KWin, headless (its virtual backend), with no Xwayland; its own list of
// windows read by a script, whose print lands in its log.
class KWinDesktopTests : public DesktopApplicationTests {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/kwin_wayland")) GTEST_SKIP() << "kwin_wayland is not installed";
    const std::string home = home_.path().string();
    // The last value sends KWin's output to `log_`, and the logging rule lets script prints
    // through; `windows` needs both to get its answer.
    kwin_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"kwin_wayland", "--virtual", "--width", "1280", "--height", "800", "--no-lockscreen", "--no-global-shortcuts",
         "--no-kactivities", "--socket", "wayland-kwin"},
        {"XDG_RUNTIME_DIR=" + home, "HOME=" + home, "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
         "QT_LOGGING_RULES=kwin_scripting.debug=true"},
        {},
        false,
        log_});
    // The bus name is needed for loading scripts and the socket for starting clients, and they may
    // appear at different moments.
    ASSERT_TRUE(waitFor([&] { return bus_.hasOwner("org.kde.KWin") && !socket("wayland-").empty(); }, 20s))
        << "kwin did not start";
    setupDone();
    accessibilityBus_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        {"/usr/libexec/at-spi-bus-launcher"},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + home},
        {},
        false,
        {}});
    ASSERT_TRUE(waitFor([&] { return bus_.hasOwner("org.a11y.Bus"); }, 10s)) << "no accessibility bus";
  }

  // Has the same shape as the sway fixture's function, so that TrayOn can be put on either
  // compositor. The name is fixed on KWin's command line, so there is nothing to search; another
  // prefix, or a socket not there yet, gives an empty string.
  std::string socket(const std::string& prefix) const {
    const std::string path = (home_.path() / "wayland-kwin").string();
    return prefix == "wayland-" && std::filesystem::exists(path) ? path : std::string();
  }

  std::vector<std::string> wayland() const {
    return {"WAYLAND_DISPLAY=" + socket("wayland-"), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
  }

  // "skipTaskbar active" for each window of `pid` that KWin lists.
  std::vector<std::string> windows(pid_t pid) {
    // A fresh number per call gives each script its own file, its own name in KWin and its own
    // closing line in the log.
    const std::string name = "tavrin-windows-" + std::to_string(++scripts_);
    const auto script = home_.path() / (name + ".js");
    // Takes whichever of the two list functions this KWin offers. The closing line is printed
    // after the windows, so its arrival means that the list is complete.
    std::ofstream(script) << "var all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                          << "all.forEach(function (w) { if (w.pid == " << pid
                          << ") print('WINDOW ' + w.skipTaskbar + ' ' + w.active); });\nprint('" << name << " done');\n";
    // Waits for gdbus to end, which keeps load, start and unload in order. Replies are not
    // examined; a call that went wrong shows up as a missing closing line.
    const auto call = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(), {"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path",
                                           "/Scripting", "--method"});
      test::ChildProcess gdbus({std::move(arguments), {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin"},
                                {}, true, {}});
      gdbus.wait(10s);
    };
    call({"org.kde.kwin.Scripting.loadScript", script.string(), name});
    call({"org.kde.kwin.Scripting.start"});
    std::vector<std::string> found;
    // The print reaches the log some time after `start` returns, so the file is read again from
    // the top on each poll until the closing line is there.
    const bool done = waitFor(
        [&] {
          found.clear();
          std::ifstream in(log_);
          bool finished = false;
          for (std::string line; std::getline(in, line);) {
            if (line.find(name + " done") != std::string::npos) finished = true;
            const auto at = line.find("js: WINDOW ");
            // "js: WINDOW " is 11 characters long, so "js: WINDOW true false" leaves "true false":
            // off the taskbar, not active.
            if (!finished && at != std::string::npos) found.push_back(line.substr(at + 11));
          }
          return finished;
        },
        10s);
    // Unloaded before the result is checked, so the script is removed after a timeout as well.
    call({"org.kde.kwin.Scripting.unloadScript", name});
    EXPECT_TRUE(done) << "kwin ran no script";
    return found;
  }

  // The base fixture is complete before this initialiser runs, so `home_` can be used here.
  std::filesystem::path log_ = home_.path() / "kwin.log";
  std::unique_ptr<test::ChildProcess> kwin_;
  std::unique_ptr<test::ChildProcess> accessibilityBus_;
  int scripts_ = 0;
};

// A desktop with a tray on Wayland: KDE's own watcher of tray items
// (kded6's module) and a host registered with it, as a panel's tray does.
// The status panel is then a layer surface: shown (its accessible window),
// yet no taskbar entry.
template <class Compositor>
class TrayOn : public Compositor {
 protected:
  void SetUp() override {
#ifndef TAVRIN_PANEL_IN_LAYER
    GTEST_SKIP() << "built without LayerShellQt for Qt 6: the panel is an ordinary window";
#endif
    // Looked for before the compositor is started, so that a machine without these tools skips at
    // once.
    if (!std::filesystem::exists("/usr/bin/kded6") || !std::filesystem::exists("/usr/bin/wtype")) {
      GTEST_SKIP() << "kded6 (its tray item watcher) or wtype is not installed";
    }
    Compositor::SetUp();
    // A skip or a failed ASSERT in the base returns from the base's SetUp alone; without this line
    // the tray would be set up on a compositor that is not there.
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    kded_ = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{{"kded6"}, session(), {}, false, {}});
    ASSERT_TRUE(waitFor([&] { return this->bus_.hasOwner("org.kde.kded6"); }, 15s)) << "kded6 did not start";
    test::ChildProcess load({{"gdbus", "call", "--session", "--dest", "org.kde.kded6", "--object-path", "/kded",
                              "--method", "org.kde.kded6.loadModule", "statusnotifierwatcher"},
                             session(),
                             {},
                             true,
                             {}});
    // gdbus prints the reply as a tuple, so "(true,)" is a single value: the module was loaded.
    // The host can register only once this watcher exists.
    ASSERT_EQ(load.readLine(10s), "(true,)");
    host_ = std::make_unique<test::ChildProcess>(
        test::ChildProcess::Options{{TAVRIN_TESTS_SOURCE_DIR "/app/tray_host.py"}, session(), {}, true, {}});
    // The host's first line says that it has registered, and this must come before the receiver
    // starts and looks for a tray. Its output stays open, because startWithPanel reads the icon's
    // line from the same process.
    ASSERT_TRUE(host_->readLine(10s).value_or("").starts_with("host ")) << "no tray host";
  }

  // Contains the compositor's socket, so it is of use only after Compositor::SetUp. The `this->`
  // is needed because names from a base that depends on a template parameter are not found without
  // it.
  std::vector<std::string> session() const {
    const std::string home = this->home_.path().string();
    return {"DBUS_SESSION_BUS_ADDRESS=" + this->bus_.address(), "PATH=/usr/bin:/bin", "HOME=" + home,
            "XDG_RUNTIME_DIR=" + home, "WAYLAND_DISPLAY=" + this->socket("wayland-")};
  }

  // The receiver with its tray icon registered, and its panel shown by a second launch.
  std::unique_ptr<test::ChildProcess> startWithPanel() {
    auto receiver = std::make_unique<test::ChildProcess>(this->options({}, this->wayland()));
    // Waiting for the icon also means that the first process is well under way before the second
    // launch looks for it.
    EXPECT_TRUE(host_->readLine(15s).value_or("").starts_with("item ")) << "the tray icon was not registered";
    showPanel(*receiver);
    return receiver;
  }

  // Expects exactly one window, which holds because both compositor fixtures mark setup as done.
  // The sway test calls it again to reopen the panel after closing it.
  void showPanel(test::ChildProcess& receiver) {
    test::ChildProcess second(this->options({}, this->wayland()));
    EXPECT_EQ(second.readLine(10s), broughtForward);
    EXPECT_EQ(this->exitCode(second), 0);
    EXPECT_TRUE(waitFor([&] { return shownWindows(receiver.pid()) == std::vector<std::string>{"Tavrin"}; }, 10s))
        << "a second launch shows the status panel";
  }

  // The program's windows that show, by their accessible windows.
  std::vector<std::string> shownWindows(pid_t pid) {
    // Asks over the accessibility bus, since a layer surface has no entry in sway's window tree;
    // the script's output is taken as one title per line.
    test::ChildProcess list(
        {{TAVRIN_TESTS_SOURCE_DIR "/app/shown_windows.py", std::to_string(pid)}, session(), {}, true, {}});
    std::vector<std::string> titles;
    while (auto line = list.readLine(10s)) titles.push_back(*line);
    list.wait(10s);
    return titles;
  }

  // Takes wtype's own options: "-M ctrl -k w -m ctrl" holds Ctrl, presses W and lets Ctrl go. The
  // keys go to whatever has the keyboard, so a panel without it would stay open and fail the
  // caller's check.
  void type(std::vector<std::string> keys) {
    keys.insert(keys.begin(), "wtype");
    test::ChildProcess typing({std::move(keys), session(), {}, false, {}});
    ASSERT_EQ(this->exitCode(typing), 0);
  }

  std::unique_ptr<test::ChildProcess> kded_;
  std::unique_ptr<test::ChildProcess> host_;
};
using WaylandTrayTests = TrayOn<WaylandDesktopTests>;
using KWinTrayTests = TrayOn<KWinDesktopTests>;

// On sway: in no window of sway's tree (what its taskbars list), and the
// keyboard closes it.
TEST_F(WaylandTrayTests, statusPanel_showsOffTheTaskbar_andTheKeyboardClosesIt) {
  const auto receiver = startWithPanel();
  const std::vector<std::pair<const char*, std::vector<std::string>>> closings{
      {"Escape", {"-k", "Escape"}}, {"Ctrl+W", {"-M", "ctrl", "-k", "w", "-m", "ctrl"}}};
  // Each pass needs the panel open at its start: startWithPanel sees to the first, and showPanel
  // at the end of a pass to the next.
  for (const auto& [name, keys] : closings) {
    // An empty list means something here because the panel was just confirmed as shown; a hidden
    // panel would give the same result.
    EXPECT_TRUE(windows(receiver->pid()).empty()) << "the panel is one of the compositor's windows";
    type(keys);
    EXPECT_TRUE(waitFor([&] { return shownWindows(receiver->pid()).empty(); }, 10s)) << name << " closes the panel";
    showPanel(*receiver);
  }
  EXPECT_TRUE(receiver->running());
}

// On KWin: KWin lists it as a window kept off the taskbar, with the keyboard.
TEST_F(KWinTrayTests, statusPanel_isKeptOffTheTaskbar_withTheKeyboard) {
  const auto receiver = startWithPanel();
  // Comparing the whole list also requires that KWin reports one window for the receiver, no more
  // and no fewer.
  EXPECT_EQ(windows(receiver->pid()), std::vector<std::string>{"true true"}) << "skipTaskbar, active";
}

}  // namespace
}  // namespace tavrin
