/*
 * Checks the pointer path from the session's request for a grant, through the trust and the
 * platform's posts, to the calls the desktop's side records. Most tests let the desktop grant
 * first, post through the platform, then read the record with next() and countOf(). The platform
 * and the trust hang on the one session, so a denial, a failed Start, a closed session or a
 * vanished portal must show in both. Tests that need a certain desktop set its environment
 * variables around the grant and put the old values back. Answers and records arrive through the
 * event loop, so the tests run it until a state or call turns up.
 */
#include "output/AccessibilityPermission.h"
#include "platform/portal/PortalBackend.h"
#include "platform/portal/PortalInputTrust.h"
#include "platform/portal/PortalPointerPlatform.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/DisplayConfigStandIn.h"
#include "platform/portal/PortalClientFixture.h"
#include "platform/portal/PortalStandInLayout.h"
#include "support/EventLoop.h"
#include "support/GeometryPrinting.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using State = PortalRemoteDesktopSession::State;

// Takes the fixture's default route, so posts go out as NotifyPointer calls. Their recorded fields
// are the method, the session handle, the options (here {}), and from index 3 on the call's own
// arguments.
class PortalPointerTests : public test::PortalClientFixture {};

TEST_F(PortalPointerTests, beforeAnyAnswer_nothingIsTrustedOrPosted) {
  // The fixture has built the session but not started it. Posts must refuse rather than queue, and
  // the cursor has no location without a grant.
  EXPECT_EQ(trust->check().reason, PortalInputTrust::notAllowedReason);
  EXPECT_FALSE(platform.postRelativeMotion({1, 1}));
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseDown, {10, 10}, MouseButton::left));
  EXPECT_FALSE(platform.postScroll(20));
  EXPECT_FALSE(platform.cursorLocation());
}

TEST_F(PortalPointerTests, grant_asksForThePointerAndTheMonitors) {
  // The variable is changed for the grant alone, since the desktop is read when the session
  // starts. GNOME is pinned because Plasma 5 would be asked for one source, and multiple=true
  // below would fail. An ASSERT failing inside grant() leaves just that helper, so the old value
  // still comes back.
  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  grant();
  qputenv("XDG_CURRENT_DESKTOP", desktop);
  EXPECT_TRUE(trust->check().granted);
  EXPECT_TRUE(trust->check().reason.empty());
  const auto devices = next("SelectDevices");
  // The backend's SelectDevices has five fields on record: the method, the request's handle, the
  // session's handle, the app id and the options. Start has a sixth, the parent window before the
  // options.
  ASSERT_EQ(devices.size(), 5u);
  EXPECT_EQ(devices[2], handle());
  EXPECT_EQ(devices[3], "\"\"") << "a program outside a sandbox has no app id";
  // Both type options are the portal's bit masks: device type 2 is the pointer, without keyboard
  // or touch, and source type 1 is a monitor, without windows.
  EXPECT_NE(devices[4].find("types=2"), std::string::npos) << devices[4];
  const auto sources = next("SelectSources");
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_NE(sources[4].find("types=1"), std::string::npos) << sources[4];
  EXPECT_NE(sources[4].find("multiple=true"), std::string::npos) << "every monitor: " << sources[4];
  EXPECT_EQ(next("Start").size(), 6u);
  EXPECT_EQ(session.portalVersion(), services.remoteDesktopVersion());

  // The displays are the shared monitors, the first one the main.
  const auto displays = platform.activeDisplays(PointerPlatform::displayCapacity);
  // Stops the test here when there are no displays, because the next lines dereference the result.
  ASSERT_TRUE(displays);
  ASSERT_EQ(displays->size(), 2u);
  EXPECT_EQ(displays->at(1), test::standInMonitors[1].area);
  EXPECT_EQ(platform.mainDisplayBounds(), test::standInMonitors[0].area);
  EXPECT_EQ(platform.cursorLocation(), (Point{960, 540})) << "before any placement: the main display's centre";
  EXPECT_TRUE(platform.cursorReads().placedOnly);
}

TEST_F(PortalPointerTests, relativeMotion_reachesTheDesktopAsIs) {
  grant();
  ASSERT_TRUE(platform.postRelativeMotion({3, -2.5}));
  // The fraction has to survive the trip: -2.5 arrives unrounded and unscaled.
  EXPECT_EQ(next("NotifyPointerMotion"),
            (std::vector<std::string>{"NotifyPointerMotion", handle(), "{}", "3", "-2.5"}));
  EXPECT_EQ(platform.cursorLocation(), (Point{960, 540})) << "relative motion places nothing we can know";
}

TEST_F(PortalPointerTests, absoluteMotion_isMappedIntoTheStreamHoldingThePoint) {
  grant();
  struct Case {
    Point global;
    std::string node, x, y;
    Point placed;
  };
  // A point goes out relative to its stream's origin: {2000.5, 500} lies on the monitor at {1920,
  // 120}, so node 42 gets 80.5 and 380. Right and bottom edges are exclusive: 1919.25 still
  // belongs to node 41, while 1920 is already node 42's zero. {2500, 60} is 60 above the second
  // monitor but 580 right of the first, so it lands on the second one's top edge.
  const Case cases[] = {
      {{100, 200}, "41", "100", "200", {100, 200}},
      {{2000.5, 500}, "42", "80.5", "380", {2000.5, 500}},
      {{1919.25, 0}, "41", "1919.25", "0", {1919.25, 0}},
      {{1920, 120}, "42", "0", "0", {1920, 120}},
      // Outside every monitor: the nearest one's edge, inside it (the
      // record rounds to 12 digits).
      {{2500, 60}, "42", "580", "0", {2500, 120}},
      {{-40, 2000}, "41", "0", "1080", {0, std::nextafter(1080.0, 0.0)}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform.postMouseEvent(MouseEventType::mouseMoved, c.global, MouseButton::left));
    // next() hands out calls of one method in order, one per turn. Were a post to send two
    // motions, the following turn would read the surplus one and fail.
    const auto call = next("NotifyPointerMotionAbsolute");
    EXPECT_EQ(call, (std::vector<std::string>{"NotifyPointerMotionAbsolute", handle(), "{}", c.node, c.x, c.y}))
        << c.global.x << "," << c.global.y;
    // The platform remembers the place in desktop coordinates, after clamping, and not in those of
    // the stream.
    EXPECT_EQ(platform.cursorLocation(), c.placed);
  }
}

// Plasma 5.27's portal puts every absolute point on the last monitor it
// shared: there one source is asked for, which it shares as one stream of
// the whole desktop, and the session's monitors say where the primary is.
TEST_F(PortalPointerTests, plasma5_oneStreamOfTheDesktop_isSplitIntoTheSessionsMonitors) {
  // Both variables are needed: KDE with version 5 picks the Plasma 5 row, while KDE with no
  // version or with 6 counts as the newer Plasma and shares each monitor as its own stream.
  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
  const QByteArray version = qgetenv("KDE_SESSION_VERSION");
  qputenv("XDG_CURRENT_DESKTOP", "KDE");
  qputenv("KDE_SESSION_VERSION", "5");
  grant();
  auto monitors = std::vector<Rect>{test::standInMonitors[0].area, test::standInMonitors[1].area};
  // The lambda reads `monitors` by reference at each call, so assigning to the vector further down
  // changes what this platform sees without a new grant.
  PortalPointerPlatform spanning(session.bus(), session.grantShare(), [&] { return monitors; });
  qputenv("XDG_CURRENT_DESKTOP", desktop);
  qputenv("KDE_SESSION_VERSION", version);

  const auto sources = next("SelectSources");
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_NE(sources[4].find("multiple=false"), std::string::npos) << sources[4];
  EXPECT_EQ(spanning.activeDisplays(PointerPlatform::displayCapacity), monitors);
  EXPECT_EQ(spanning.mainDisplayBounds(), monitors[0]);
  EXPECT_EQ(platform.mainDisplayBounds(), test::standInDesktop()) << "without the monitors: the stream alone";
  // With one stream for the whole desktop nothing is subtracted: {2000.5, 500} goes out as it is,
  // where a stream per monitor would get 80.5 and 380. Both points carry the same node.
  for (const Point point : {Point{960, 540}, Point{2000.5, 500}}) {
    ASSERT_TRUE(spanning.postMouseEvent(MouseEventType::mouseMoved, point, MouseButton::left));
    // A stream prints 2000.5 as the record does; std::to_string would give 2000.500000 and never
    // match. Its default six significant digits are enough for these points.
    std::ostringstream x, y;
    x << point.x;
    y << point.y;
    EXPECT_EQ(next("NotifyPointerMotionAbsolute"),
              (std::vector<std::string>{"NotifyPointerMotionAbsolute", handle(), "{}",
                                        std::to_string(test::standInDesktopNode), x.str(), y.str()}));
  }

  // The user makes the second monitor primary while the session lasts.
  monitors = {test::standInMonitors[1].area, test::standInMonitors[0].area};
  EXPECT_EQ(spanning.mainDisplayBounds(), monitors[0]);
  EXPECT_EQ(spanning.activeDisplays(PointerPlatform::displayCapacity), monitors);
}

// The main display is the desktop's primary where the desktop said which
// (to within a pixel a side, as a fractional scale rounds), while the grant
// holds; else the one at the origin.
TEST_F(PortalPointerTests, desktopsPrimary_isTheMainDisplay) {
  grant();
  const Rect first = test::standInMonitors[0].area;
  const Rect second = test::standInMonitors[1].area;
  struct Case {
    const char* what;
    std::optional<Rect> primary;
    Rect main;
  };
  // The second case is 1279 by 1025 instead of 1280 by 1024: each side is one pixel off, so it
  // still matches, and the main display is the stream's own rectangle, not the rounded one. A
  // shift of two pixels matches no stream and falls back to the origin's monitor.
  const Case cases[] = {
      {"the second one", second, second},
      {"the second one, a side rounded the other way", Rect{second.x, second.y, second.width - 1, second.height + 1},
       second},
      {"none said", std::nullopt, first},
      {"one no stream shows", Rect{second.x + 2, second.y, second.width, second.height}, first},
      {"the first one", first, first},
  };
  for (const auto& c : cases) {
    // Written straight into the shared grant, in place of a desktop's answer. The platform must
    // take it up at its next read, and an empty value must undo the one before.
    session.grantShare()->setPrimary(c.primary);
    EXPECT_EQ(platform.mainDisplayBounds(), c.main) << c.what;
    const auto displays = platform.activeDisplays(PointerPlatform::displayCapacity);
    ASSERT_TRUE(displays) << c.what;
    EXPECT_EQ(displays->size(), 2u) << c.what;
    // Nothing has been placed in this test, so the cursor is taken to be at the main display's
    // centre and moves with it: {2560, 632} for the second monitor, {960, 540} for the first.
    EXPECT_EQ(platform.cursorLocation(), (Point{c.main.midX(), c.main.midY()})) << c.what;
  }
}

// On GNOME the session asks mutter which monitor is primary, and follows
// the user making another one primary.
TEST_F(PortalPointerTests, gnome_mainDisplayIsMuttersPrimary_andFollowsIt) {
  using Monitor = test::DisplayConfigStandIn::Monitor;
  test::DisplayConfigStandIn displayConfig(services.address());
  const Rect first = test::standInMonitors[0].area;
  const Rect second = test::standInMonitors[1].area;
  const auto layout = [&](bool secondPrimary) {
    return std::vector<Monitor>{
        {"Meta-0", int(first.width), int(first.height), int(first.x), int(first.y), 1, 0, !secondPrimary},
        {"Meta-1", int(second.width), int(second.height), int(second.x), int(second.y), 1, 0, secondPrimary}};
  };
  // The second monitor starts as the primary on purpose: the one at the origin would be main even
  // if mutter's answer were ignored. The state is set before the grant so that it is there when
  // the session asks.
  displayConfig.setState(layout(true), test::DisplayConfigStandIn::logicalLayout);
  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  grant();
  qputenv("XDG_CURRENT_DESKTOP", desktop);
  // Waits instead of comparing once, because mutter's answer comes over the bus and need not be
  // there yet when the session turns granted.
  EXPECT_TRUE(test::runEventLoopUntil([&] { return platform.mainDisplayBounds() == second; }, 5s));

  displayConfig.setState(layout(false), test::DisplayConfigStandIn::logicalLayout);
  displayConfig.emitMonitorsChanged();
  EXPECT_TRUE(test::runEventLoopUntil([&] { return platform.mainDisplayBounds() == first; }, 5s));
}

// KWin tells Wayland clients its output order, which the session's monitors
// follow: on Plasma the first of them is the main display, as they change.
TEST_F(PortalPointerTests, plasma_mainDisplayIsTheFirstOfTheSessionsMonitors) {
  const Rect first = test::standInMonitors[0].area;
  const Rect second = test::standInMonitors[1].area;
  // The order is reversed at first, so that the first entry differs from the monitor at the
  // origin, which is the fallback.
  std::vector<Rect> monitors{second, first};
  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
  const QByteArray version = qgetenv("KDE_SESSION_VERSION");
  qputenv("XDG_CURRENT_DESKTOP", "KDE");
  // Version 6 keeps a stream per monitor, as on GNOME, but takes the primary from the session's
  // monitors instead of asking mutter.
  qputenv("KDE_SESSION_VERSION", "6");
  grant();
  qputenv("XDG_CURRENT_DESKTOP", desktop);
  qputenv("KDE_SESSION_VERSION", version);
  PortalPointerPlatform following(session.bus(), session.grantShare(), [&] { return monitors; });
  EXPECT_EQ(following.mainDisplayBounds(), second);
  monitors = {first, second};
  EXPECT_EQ(following.mainDisplayBounds(), first);
  monitors = {};
  EXPECT_EQ(following.mainDisplayBounds(), first) << "none known: the one at the origin";
  EXPECT_EQ(platform.mainDisplayBounds(), first) << "without the session's monitors";
}

TEST_F(PortalPointerTests, buttons_goOutAsEvdevCodesAtTheirPoint) {
  grant();
  struct Case {
    MouseEventType type;
    MouseButton button;
    std::string code, state;
  };
  const Case cases[] = {
      {MouseEventType::leftMouseDown, MouseButton::left, "272", "1"},
      {MouseEventType::leftMouseUp, MouseButton::left, "272", "0"},
      {MouseEventType::rightMouseDown, MouseButton::right, "273", "1"},
      {MouseEventType::rightMouseUp, MouseButton::right, "273", "0"},
  };
  // All four events share one point. The first has to place the pointer there and sends a motion
  // before its button; the other three find it in place and send the button alone.
  for (const auto& c : cases) {
    ASSERT_TRUE(platform.postMouseEvent(c.type, Point{300, 400}, c.button));
    EXPECT_EQ(next("NotifyPointerButton"),
              (std::vector<std::string>{"NotifyPointerButton", handle(), "{}", c.code, c.state}));
  }
  EXPECT_EQ(countOf("NotifyPointerMotionAbsolute"), 1u) << "the pointer is placed once, then stays";
}

TEST_F(PortalPointerTests, clickWherePointerIs_afterRelativeMotion_doesNotPullItBack) {
  grant();
  ASSERT_TRUE(platform.postRelativeMotion({40, 0}));
  // Still {960, 540}, as relative motion leaves the known place alone, though the desktop's
  // pointer is now 40 to the right. A click at this point means where the pointer is; sending the
  // point along would undo the motion.
  const auto here = *platform.cursorLocation();
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseDown, here, MouseButton::left));
  // Must come before the count: a motion would have gone out ahead of the button, so once the
  // button is on record a motion would be too.
  ASSERT_EQ(next("NotifyPointerButton").size(), 5u);
  EXPECT_EQ(countOf("NotifyPointerMotionAbsolute"), 0u);
}

// The front-end handles each call on a thread of its own: calls sent back
// to back could overtake each other, a button up before its down.
TEST_F(PortalPointerTests, backToBackPosts_reachTheDesktopInTheirOrder) {
  grant();
  std::vector<std::string> sent;
  // Each turn uses a new point, so each post makes two calls, a motion and then a button: 120 in
  // all, whose order is compared as a whole. Whole numbers keep the recorded x equal to
  // std::to_string(100 + i).
  for (int i = 0; i < 60; ++i) {
    const Point point{100.0 + i, 200};
    const bool down = i % 2 == 0;
    ASSERT_TRUE(platform.postMouseEvent(down ? MouseEventType::leftMouseDown : MouseEventType::leftMouseUp, point,
                                        MouseButton::left));
    sent.push_back("move " + std::to_string(100 + i));
    sent.push_back(down ? "down" : "up");
  }
  ASSERT_EQ(next("NotifyPointerButton").size(), 5u);
  // The last call of each post is its button, so with 60 buttons in, a motion still absent has
  // been overtaken, and the comparison below shows it.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return countOf("NotifyPointerButton") == 60; }, 10s));
  std::vector<std::string> received;
  for (const auto& call : services.calls()) {
    const auto f = test::fields(call);
    // Index 4 serves both methods: for a motion it is x, after the node; for a button it is the
    // state, after the code.
    if (f[0] == "NotifyPointerMotionAbsolute") received.push_back("move " + f[4]);
    if (f[0] == "NotifyPointerButton") received.push_back(f[4] == "1" ? "down" : "up");
  }
  EXPECT_EQ(received, sent);
}

TEST_F(PortalPointerTests, wheel_sendsWholeStepsUpAsNegativeAndKeepsTheRest) {
  grant();
  struct Case {
    std::int32_t pixels;
    std::string steps;  // empty: nothing goes out
  };
  // One step is 20 pixels and the remainder carries over. -50 sends 2 and leaves -10; the next -10
  // makes that -20 and sends 1. 15 is too little, but with the 5 after it makes 20 and sends -1.
  const Case cases[] = {{20, "-1"}, {-50, "2"}, {-10, "1"}, {15, ""}, {5, "-1"}, {60, "-3"}};
  for (const auto& c : cases) {
    // Succeeds even when the pixels are merely kept, as for 15: a false would mean that the post
    // was refused.
    ASSERT_TRUE(platform.postScroll(c.pixels));
    if (!c.steps.empty()) {
      EXPECT_EQ(next("NotifyPointerAxisDiscrete"),
                (std::vector<std::string>{"NotifyPointerAxisDiscrete", handle(), "{}", "0", c.steps}))
          << c.pixels;
    }
  }
  EXPECT_EQ(countOf("NotifyPointerAxisDiscrete"), 5u);
}

TEST_F(PortalPointerTests, denied_trustSaysSoAndNothingIsPosted) {
  services.setStartResponse(1);
  session.start();
  ASSERT_TRUE(reaches(State::denied));
  EXPECT_FALSE(trust->check().granted);
  EXPECT_EQ(trust->check().reason, PortalInputTrust::deniedReason);
  EXPECT_FALSE(platform.postRelativeMotion({1, 1}));
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseDown, {10, 10}, MouseButton::left));
  EXPECT_FALSE(platform.postScroll(40));
  // A call sent in spite of the denial would take a moment to reach the record, so the loop runs
  // before the record is searched.
  test::runEventLoopFor(50ms);
  for (const auto& call : services.calls()) EXPECT_FALSE(call.starts_with("Notify")) << call;
}

TEST_F(PortalPointerTests, requestAfterDenial_asksTheDesktopAgain) {
  services.setStartResponse(1);
  session.start();
  ASSERT_TRUE(reaches(State::denied));
  services.setStartResponse(0);
  trust->request();
  ASSERT_TRUE(reaches(State::granted));
  EXPECT_TRUE(trust->check().granted);
  EXPECT_EQ(countOf("Start"), 2u);
  EXPECT_EQ(countOf("CreateSession"), 2u) << "a denied session is gone: a new one is made";
  ASSERT_TRUE(platform.postRelativeMotion({1, 2}));
  // handle() reads the current grant, so it names the second session. With no call recorded, at(1)
  // throws and the test fails.
  EXPECT_EQ(next("NotifyPointerMotion").at(1), handle()) << "posts go to the new session";
}

// Start's response 2 is the desktop failing, not the user refusing: where
// it fails only with monitors (KWin 6 without OpenGL), the pointer alone is
// asked for; where it fails anyway, the status says it failed.
TEST_F(PortalPointerTests, startFails_isNotARefusal_andThePointerAloneIsAskedFor) {
  struct Case {
    unsigned monitorsResponse, response;
    State state;
    std::size_t sessions, sourceSelections;
    const char* reason;
  };
  // Traced for {2, 0}: the session with monitors gets 2, a second one without them gets 0 and is
  // granted, so two sessions but one SelectSources. In {0, 2} the monitors' answer is unset and
  // both attempts get 2. In {1, 0} the user refused, so there must be no second attempt.
  const Case cases[] = {
      {2, 0, State::granted, 2, 1, ""},
      {2, 2, State::failed, 2, 1, PortalInputTrust::failedReason},
      {0, 2, State::failed, 2, 1, PortalInputTrust::failedReason},
      {1, 0, State::denied, 1, 1, PortalInputTrust::deniedReason},
  };
  // Counts run on over the whole test, as all cases share one session object and one record; each
  // case compares the difference since the one before.
  std::size_t sessions = 0, sourceSelections = 0;
  for (const auto& c : cases) {
    services.setMonitorsStartResponse(c.monitorsResponse);
    services.setStartResponse(c.response);
    session.start();
    // Relies on start() having set `asking` by the time it returns, or the wait would end on the
    // previous case's state. The state must also stay `asking` through the retry without monitors.
    ASSERT_TRUE(test::runEventLoopUntil([&] { return session.state() != State::asking; }, std::chrono::seconds(10)));
    EXPECT_EQ(session.state(), c.state) << c.monitorsResponse << "/" << c.response;
    EXPECT_EQ(trust->check().reason, c.reason) << c.monitorsResponse << "/" << c.response;
    EXPECT_EQ(countOf("CreateSession") - sessions, c.sessions) << c.monitorsResponse << "/" << c.response;
    EXPECT_EQ(countOf("SelectSources") - sourceSelections, c.sourceSelections)
        << "the retry asks for no monitors: " << c.monitorsResponse << "/" << c.response;
    sessions = countOf("CreateSession");
    sourceSelections = countOf("SelectSources");
    if (c.state == State::granted) {
      ASSERT_TRUE(platform.postRelativeMotion({4, 5}));
      EXPECT_EQ(next("NotifyPointerMotion"), (std::vector<std::string>{"NotifyPointerMotion", handle(), "{}", "4", "5"}));
      EXPECT_FALSE(platform.activeDisplays(PointerPlatform::displayCapacity)) << "no monitors were shared";
      // Ends the granted session so that the next case starts from a closed one; a request while
      // granted asks the desktop nothing.
      services.closeSessions();
      ASSERT_TRUE(reaches(State::closed));
    }
  }
}

TEST_F(PortalPointerTests, requestWhileGranted_asksNothingMore) {
  grant();
  trust->request();
  trust->request();
  // That nothing is asked can be seen only by giving a stray request time to arrive.
  test::runEventLoopFor(100ms);
  EXPECT_EQ(countOf("CreateSession"), 1u);
  EXPECT_EQ(session.state(), State::granted);
}

// Stop sharing or a lock must show at once: the permission's poll is never
// started here, so only the session's own news can reach it.
TEST_F(PortalPointerTests, desktopClosesSession_permissionHearsWithoutPolling) {
  // Takes the trust over from the fixture, so `trust` is null from here on and the test asks the
  // permission instead. It is made before the grant, so it has to hear of that through the session
  // as well.
  AccessibilityPermission permission(std::move(trust));
  grant();
  ASSERT_TRUE(test::runEventLoopUntil([&] { return permission.isGranted(); }, 10s));
  services.closeSessions();
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !permission.isGranted(); }, 10s));
  EXPECT_EQ(permission.denialReason().toStdString(), PortalInputTrust::closedReason);
}

TEST_F(PortalPointerTests, desktopClosesSessionMidDrag_trustTurnsFalseAndPostsStop) {
  grant();
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseDown, {500, 500}, MouseButton::left));
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseDragged, {520, 510}, MouseButton::left));
  ASSERT_EQ(next("NotifyPointerButton").size(), 5u);
  services.closeSessions();
  ASSERT_TRUE(reaches(State::closed));
  EXPECT_EQ(trust->check().reason, PortalInputTrust::closedReason);
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseDragged, {530, 510}, MouseButton::left));
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseUp, {530, 510}, MouseButton::left));
  // Just the press is on record. The release cannot be sent once the session is closed, and the
  // false returned above is how a caller learns of it.
  EXPECT_EQ(countOf("NotifyPointerButton"), 1u);
  // Asking again after the desktop ended it starts a new session.
  trust->request();
  EXPECT_TRUE(reaches(State::granted));
}

TEST_F(PortalPointerTests, portalVanishes_trustTurnsFalseWithoutBlocking) {
  grant();
  services.killFrontEnd();
  ASSERT_TRUE(reaches(State::closed));
  // Searched for within the text, as the reason for a vanished portal is worded differently from
  // closedReason's case of the desktop ending the session.
  EXPECT_NE(trust->check().reason.find("portal stopped"), std::string::npos) << trust->check().reason;

  // Nothing may wait for a portal that is gone: a blocked call would take
  // D-Bus's 25 s timeout.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(trust->check().granted);
  EXPECT_FALSE(platform.postRelativeMotion({1, 1}));
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseUp, {10, 10}, MouseButton::left));
  EXPECT_FALSE(platform.postScroll(20));
  // Belongs in the timed stretch: request() has to return at once and leave the failure to come
  // through the event loop, which the wait for `unavailable` then runs.
  trust->request();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  ASSERT_TRUE(reaches(State::unavailable)) << "no portal answers the new request";
  EXPECT_EQ(trust->check().reason.rfind(PortalInputTrust::noPortalReason, 0), 0u) << trust->check().reason;
}

TEST_F(PortalPointerTests, sessionGoing_closesItAtTheDesktop) {
  // Kept outside the block because the handle can be read only while the session and its grant
  // exist, and Close is recorded after they are gone.
  std::string path;
  {
    PortalRemoteDesktopSession another(bus);
    another.start();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return another.state() == State::granted; }, 10s));
    path = another.grantShare()->current()->sessionHandle.toStdString();
  }
  // The fixture's own session was never started, so this Close comes from the other one. It is
  // called on the session's object, which the record names right after the method.
  EXPECT_EQ(next("Close"), (std::vector<std::string>{"Close", path}));
}

TEST_F(PortalPointerTests, offersRemoteDesktop_onlyWhereAPortalServesIt) {
  EXPECT_TRUE(portalOffersRemoteDesktop(bus));
  services.killFrontEnd();
  // Each probe is limited to 200 ms, so a probe that gets no answer cannot use up the 5 s; the
  // loop repeats it because the bus may notice the killed process a little later.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !portalOffersRemoteDesktop(bus, 200ms); }, 5s));
}

}  // namespace
}  // namespace tavrin
