#include "platform/portal/MutterPrimaryMonitor.h"

#include "platform/portal/DisplayConfigStandIn.h"
#include "support/EventLoop.h"
#include "support/GeometryPrinting.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Monitor = test::DisplayConfigStandIn::Monitor;
constexpr unsigned logical = test::DisplayConfigStandIn::logicalLayout;
constexpr unsigned physical = test::DisplayConfigStandIn::physicalLayout;

class MutterPrimaryMonitorTests : public ::testing::Test {
 protected:
  MutterPrimaryMonitorTests()
      : bus(directory.path()),
        displayConfig(bus.address()),
        client(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("mutter-client"))) {}
  ~MutterPrimaryMonitorTests() override { QDBusConnection::disconnectFromBus(QStringLiteral("mutter-client")); }

  bool sharesPrimary(std::optional<Rect> wanted) {
    return test::runEventLoopUntil([&] { return share->primary() == wanted; }, 5s);
  }

  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  test::DisplayConfigStandIn displayConfig;
  QDBusConnection client;
  std::shared_ptr<PortalGrantShare> share = std::make_shared<PortalGrantShare>();
};

// The primary's box as mutter lays it out: the mode's size over the scale
// in the logical layout, the mode's size in the physical one, turned by an
// odd transform; wherever it stands in the list.
TEST_F(MutterPrimaryMonitorTests, primary_isThePrimaryLogicalMonitorsBox) {
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    unsigned layout;
    std::optional<Rect> primary;
  };
  const Case cases[] = {
      {"the second one primary",
       {{"Meta-0", 1280, 800, 0, 0, 1, 0, false}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, true}},
       logical,
       Rect{1280, 0, 1024, 768}},
      {"the first one primary",
       {{"Meta-0", 1280, 800, 0, 0, 1, 0, true}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, false}},
       logical,
       Rect{0, 0, 1280, 800}},
      {"scale 2, logical layout", {{"Meta-0", 2560, 1600, 0, 0, 2, 0, true}}, logical, Rect{0, 0, 1280, 800}},
      {"scale 1.5, logical layout", {{"Meta-0", 1920, 1200, 0, 0, 1.5, 0, true}}, logical, Rect{0, 0, 1280, 800}},
      {"scale 2, physical layout", {{"Meta-0", 2560, 1600, 0, 0, 2, 0, true}}, physical, Rect{0, 0, 2560, 1600}},
      {"turned a quarter, left of the origin",
       {{"Meta-0", 1280, 800, 0, 0, 1, 0, false}, {"Meta-1", 1024, 768, -768, 0, 1, 1, true}},
       logical,
       Rect{-768, 0, 768, 1024}},
      {"turned upside down", {{"Meta-0", 1280, 800, 0, 0, 1, 2, true}}, logical, Rect{0, 0, 1280, 800}},
      {"none primary",
       {{"Meta-0", 1280, 800, 0, 0, 1, 0, false}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, false}},
       logical,
       std::nullopt},
  };
  for (const auto& c : cases) {
    displayConfig.setState(c.monitors, c.layout);
    share->setPrimary(Rect{-1, -1, 1, 1});
    MutterPrimaryMonitor follower(client, share);
    EXPECT_TRUE(test::runEventLoopUntil([&] { return share->primary() != Rect{-1, -1, 1, 1}; }, 5s)) << c.what;
    EXPECT_EQ(share->primary(), c.primary) << c.what;
  }
}

// Settings > Displays makes another monitor primary: mutter signals
// MonitorsChanged, and the share follows without being asked.
TEST_F(MutterPrimaryMonitorTests, monitorsChanged_followsTheNewPrimary) {
  displayConfig.setState({{"Meta-0", 1280, 800, 0, 0, 1, 0, true}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, false}},
                         logical);
  MutterPrimaryMonitor follower(client, share);
  ASSERT_TRUE(sharesPrimary(Rect{0, 0, 1280, 800}));

  displayConfig.setState({{"Meta-0", 1280, 800, 0, 0, 1, 0, false}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, true}},
                         logical);
  displayConfig.emitMonitorsChanged();
  EXPECT_TRUE(sharesPrimary(Rect{1280, 0, 1024, 768}));
}

// A shell that never answers neither holds up the one who asked nor leaves
// an old primary standing; once the bound passes the next change is asked
// about again.
TEST_F(MutterPrimaryMonitorTests, noAnswer_leavesNoPrimary_andTheNextChangeIsAsked) {
  displayConfig.setState({{"Meta-0", 1280, 800, 0, 0, 1, 0, false}, {"Meta-1", 1024, 768, 1280, 0, 1, 0, true}},
                         logical);
  displayConfig.setSilent(true);
  share->setPrimary(Rect{0, 0, 1280, 800});
  MutterPrimaryMonitor follower(client, share, nullptr, 200ms);
  EXPECT_EQ(share->primary(), (Rect{0, 0, 1280, 800})) << "the answer is awaited, not waited for";
  ASSERT_TRUE(test::runEventLoopUntil([&] { return displayConfig.calls() == 1; }, 5s));
  EXPECT_TRUE(sharesPrimary(std::nullopt)) << "past the bound: no primary";

  displayConfig.setSilent(false);
  displayConfig.emitMonitorsChanged();
  EXPECT_TRUE(sharesPrimary(Rect{1280, 0, 1024, 768}));
}

// Where nothing owns DisplayConfig (another desktop, or the shell not up)
// the error is the answer: no primary.
TEST(MutterPrimaryMonitorAbsentTests, noDisplayConfig_leavesNoPrimary) {
  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus(directory.path());
  auto client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("absent"));
  auto share = std::make_shared<PortalGrantShare>();
  share->setPrimary(Rect{0, 0, 1, 1});
  {
    MutterPrimaryMonitor follower(client, share);
    EXPECT_TRUE(test::runEventLoopUntil([&] { return !share->primary(); }, 5s));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("absent"));
}

}  // namespace
}  // namespace tavrin
