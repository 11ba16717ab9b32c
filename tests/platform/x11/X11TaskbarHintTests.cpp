/*
 * Checks the taskbar hint on a real Qt window by reading the window's state property as a separate
 * X client. The hint is set before Qt shows the window, and Qt later writes states of its own to
 * the same property. The test therefore waits until one of Qt's states appears, and only then
 * looks for the hint. The helpers turn the property's atoms into a set of names, which hides
 * duplicates, so the raw length is compared at the end.
 */
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TaskbarHint.h"
#include "support/EventLoop.h"
#include "support/XvfbServer.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// XCB replies are allocated with malloc, so delete would be the wrong way to release them.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

std::string atomName(const X11Connection& x, xcb_atom_t atom) {
  const std::unique_ptr<xcb_get_atom_name_reply_t, FreeReply> reply(
      xcb_get_atom_name_reply(x.get(), xcb_get_atom_name(x.get(), atom), nullptr));
  // The name is not null-terminated, so its length has to be passed along.
  return reply ? std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())) : "";
}

// _NET_WM_STATE of `window` as the window manager would read it.
std::set<std::string> states(const X11Connection& x, xcb_window_t window) {
  // The 1 asks only for an existing atom and creates none; 13 is the length of the name.
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> state(
      xcb_intern_atom_reply(x.get(), xcb_intern_atom(x.get(), 1, 13, "_NET_WM_STATE"), nullptr));
  std::set<std::string> names;
  // If nobody has created the atom yet, no window can carry the property, and the set is empty.
  if (!state || state->atom == XCB_ATOM_NONE) return names;
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, window, state->atom, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // A missing property has format 0; atoms are stored as 32-bit items.
  if (!reply || reply->format != 32) return names;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes are 3 atoms. Each name costs one round trip.
  for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) names.insert(atomName(x, atoms[i]));
  return names;
}

// The tray's panel as Qt maps it: a frameless tool window kept on top.
// The hint set before showing survives Qt's own states, which Qt merges
// with what it finds on the window, and stays set once, however often.
TEST(X11TaskbarHintTests, panelShownByQt_keepsOffTheTaskbar_withQtsOwnStates) {
  const test::XvfbServer xvfb(1024, 768);
  // Both variables have to be set before the application object is built, since that is when Qt
  // picks its platform and connects.
  qputenv("DISPLAY", xvfb.display().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  // QGuiApplication keeps references to argc and argv, so they are locals that outlive it.
  int argc = 1;
  char name[] = "x11_taskbar_hint_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  const X11Connection x(xvfb.display());
  ASSERT_FALSE(x.broken());

  QWindow panel;
  panel.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  panel.resize(200, 100);
  // winId creates the native window without showing it, which gives the hint something to be set
  // on before the first map.
  const auto window = static_cast<xcb_window_t>(panel.winId());
  ASSERT_TRUE(keepOffTaskbar(x.get(), window));
  // The second call is deliberate: a hint that is appended blindly would then appear twice.
  ASSERT_TRUE(keepOffTaskbar(x.get(), window));
  panel.show();
  ASSERT_TRUE(test::runEventLoopUntil([&] { return panel.isExposed(); }, 5s));
  // Exposure alone does not show that Qt has written its states. Once the state for staying on top
  // is there, a hint that was overwritten would be gone.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return states(x, window).count("_NET_WM_STATE_ABOVE") == 1; }, 5s))
      << "Qt's own states were never set";
  const std::set<std::string> shown = states(x, window);
  EXPECT_EQ(shown.count("_NET_WM_STATE_SKIP_TASKBAR"), 1u);
  EXPECT_EQ(shown.count("_NET_WM_STATE_SKIP_PAGER"), 1u);

  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> state(
      xcb_intern_atom_reply(x.get(), xcb_intern_atom(x.get(), 1, 13, "_NET_WM_STATE"), nullptr));
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> raw(xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, window, state->atom, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // With three states set, a duplicate makes four atoms against three distinct names.
  EXPECT_EQ(static_cast<std::size_t>(xcb_get_property_value_length(raw.get()) / 4), shown.size()) << "an atom twice";
}

}  // namespace
}  // namespace tavrin
