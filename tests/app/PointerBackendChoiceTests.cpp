/*
 * Checks which pointer backend is chosen for a described session, and how backend names are
 * parsed. The session's answers come from plain fields, so the results do not depend on the
 * machine running the tests. The probes are callbacks that count their calls, which lets a test
 * check not only the choice but also how much was asked to reach it.
 */
#include "app/PointerBackendChoice.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tavrin {
namespace {

// A session whose probes count how often they are asked.
struct ProbedSession {
  // The table test fills these fields by position, so their order must stay wayland, x11, portal,
  // uinput.
  bool wayland = false;
  X11Session x11 = X11Session::absent;
  bool portal = false;
  bool uinput = false;
  // One total for all three probes; wayland is passed as a plain value and is not counted.
  int asked = 0;

  // The callbacks hold a pointer to this object, so it must outlive the returned session. Each one
  // counts first, then yields the field's current value through the comma operator.
  PointerSession session() {
    return PointerSession{.wayland = wayland,
                          .x11 = [this] { return ++asked, x11; },
                          .portalOffersRemoteDesktop = [this] { return ++asked, portal; },
                          .uinputAvailable = [this] { return ++asked, uinput; }};
  }
};

TEST(PointerBackendChoiceTests, automaticChoice_followsWhatTheSessionOffers) {
  struct Case {
    const char* name;
    bool wayland;
    X11Session x11;
    bool portal;
    bool uinput;
    PointerBackend expected;
  };
  // X11 without XTEST gives way to uinput but is still taken when nothing else is there. In the
  // Wayland rows X11 always offers XTEST and is never chosen.
  const Case cases[] = {
      {"X11 with XTEST", false, X11Session::withXTest, true, true, PointerBackend::x11},
      {"X11 still starting", false, X11Session::unreachable, false, true, PointerBackend::x11},
      {"X11 without XTEST, uinput", false, X11Session::withoutXTest, false, true, PointerBackend::uinput},
      {"X11 without XTEST alone", false, X11Session::withoutXTest, false, false, PointerBackend::x11},
      {"console with uinput", false, X11Session::absent, false, true, PointerBackend::uinput},
      {"console alone", false, X11Session::absent, false, false, PointerBackend::none},
      {"Wayland with the portal", true, X11Session::withXTest, true, true, PointerBackend::portal},
      {"Wayland without the portal", true, X11Session::withXTest, false, true, PointerBackend::uinput},
      {"Wayland alone (XWayland is no way out)", true, X11Session::withXTest, false, false, PointerBackend::none},
  };
  for (const auto& c : cases) {
    ProbedSession probed{c.wayland, c.x11, c.portal, c.uinput};
    const auto choice = choosePointerBackend(probed.session(), std::nullopt);
    EXPECT_EQ(choice.backend, c.expected) << c.name;
    EXPECT_FALSE(choice.forced) << c.name;
    // The reason is filled exactly when nothing was chosen: for "console alone" both sides are
    // false, for the x11 rows both are true.
    EXPECT_EQ(choice.reason.isEmpty(), c.expected != PointerBackend::none) << c.name;
  }
}

TEST(PointerBackendChoiceTests, noBackend_tellsTheWaylandUserWhatIsMissing) {
  ProbedSession probed{.wayland = true};
  const auto choice = choosePointerBackend(probed.session(), std::nullopt);
  EXPECT_TRUE(choice.reason.contains(QStringLiteral("Wayland"))) << choice.reason.toStdString();
  EXPECT_TRUE(choice.reason.contains(QStringLiteral("/dev/uinput"))) << choice.reason.toStdString();
  EXPECT_EQ(choice.reportLine(), "pointer_backend=none");
}

TEST(PointerBackendChoiceTests, forcedBackend_isUsedWithoutAskingTheSession) {
  ProbedSession probed{.wayland = true};
  // The session says uinput is unavailable, yet the forced choice stands.
  const auto choice = choosePointerBackend(probed.session(), PointerBackend::uinput);
  EXPECT_EQ(choice.backend, PointerBackend::uinput);
  EXPECT_EQ(probed.asked, 0);
  EXPECT_EQ(choice.reportLine(), "pointer_backend=uinput, forced");
}

TEST(PointerBackendChoiceTests, onX11WithXTest_theOtherServicesAreNotProbed) {
  ProbedSession probed{.x11 = X11Session::withXTest, .portal = true, .uinput = true};
  EXPECT_EQ(choosePointerBackend(probed.session(), std::nullopt).backend, PointerBackend::x11);
  // The one call is the X11 probe. Portal and uinput would both have said yes, so only the count
  // shows that they were left alone.
  EXPECT_EQ(probed.asked, 1);
}

TEST(PointerBackendChoiceTests, names_parseAsTheOptionAndSettingTakeThem) {
  struct Case {
    const char* text;
    std::optional<PointerBackend> backend;
    bool known;
  };
  // "auto", the empty text and "none" all give no backend; only the flag tells a valid automatic
  // choice from a name that is refused. " Portal " shows that case and surrounding spaces are
  // ignored.
  const Case cases[] = {
      {"x11", PointerBackend::x11, true},   {" Portal ", PointerBackend::portal, true},
      {"uinput", PointerBackend::uinput, true}, {"auto", std::nullopt, true},
      {"", std::nullopt, true},                 {"none", std::nullopt, false},
      {"wayland", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the parser leaves the
    // flag unwritten.
    bool known = !c.known;
    EXPECT_EQ(pointerBackendNamed(QString::fromUtf8(c.text), &known), c.backend) << c.text;
    EXPECT_EQ(known, c.known) << c.text;
  }
}

}  // namespace
}  // namespace tavrin
