#include "output/PosterBacklog.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using Actions = std::vector<InputAction>;
using Entries = std::vector<PosterBacklog::Entry>;

// What waits, as actions; a work item shows as a Center so its place is seen
// (the cases below never add a Center beside work).
Actions actionsOf(const Entries& entries) {
  Actions actions;
  for (const auto& entry : entries) {
    const auto* action = std::get_if<InputAction>(&entry);
    actions.push_back(action != nullptr ? *action : InputAction{action::Center{}});
  }
  return actions;
}

Entries emptyBuffer() {
  Entries entries;
  entries.reserve(PosterBacklog::takeRoom);
  return entries;
}

Actions takeActions(PosterBacklog& backlog) {
  Entries taken = emptyBuffer();
  backlog.takeAll(taken);
  return actionsOf(taken);
}

struct Coalescing {
  std::string name;
  Actions added;
  Actions taken;
};

class PosterBacklogCoalescing : public testing::TestWithParam<Coalescing> {};

TEST_P(PosterBacklogCoalescing, handsOverWhatIsLeft) {
  PosterBacklog backlog(0);  // behind from the first entry
  for (const auto& action : GetParam().added) backlog.add(action);
  const Actions taken = takeActions(backlog);
  EXPECT_EQ(taken, GetParam().taken);
  EXPECT_EQ(backlog.dropped(), 0u);
}

using namespace action;

INSTANTIATE_TEST_SUITE_P(
    Rules, PosterBacklogCoalescing,
    testing::Values(
        Coalescing{"movesAddUp", {Move{1, 2}, Move{3, -4}, Move{-10, 0}}, {Move{-6, -2}}},
        Coalescing{"aSumOutOfRangeKeepsBoth", {Move{30000, 0}, Move{30000, 1}}, {Move{30000, 0}, Move{30000, 1}}},
        Coalescing{"scrollsAddUp", {Scroll{3}, Scroll{-1}}, {Scroll{2}}},
        Coalescing{"aNewerAimReplacesTheLast", {Aim{1, 2, 10}, Aim{3, 4, 20}}, {Aim{3, 4, 20}}},
        Coalescing{"movesAroundAClickStaySeparate",
                   {Move{1, 0}, LeftClick{}, Move{2, 0}, Move{2, 0}},
                   {Move{1, 0}, LeftClick{}, Move{4, 0}}},
        Coalescing{"clicksAndDragsAreAllKept",
                   {LeftClick{}, LeftClick{}, RightClick{}, TimedClick{true, 5}, DragStart{6}, DragEnd{7}},
                   {LeftClick{}, LeftClick{}, RightClick{}, TimedClick{true, 5}, DragStart{6}, DragEnd{7}}},
        Coalescing{"aSecondDragEndIsOne", {DragStart{1}, DragEnd{2}, DragEnd{3}}, {DragStart{1}, DragEnd{2}}},
        Coalescing{"aResetDropsMotionAfterTheLastEvent",
                   {Move{5, 0}, LeftClick{}, Move{1, 1}, Aim{7, 8, 9}, Move{2, 2}, ReleaseAll{}, Move{3, 0}},
                   {Move{5, 0}, LeftClick{}, ReleaseAll{}, Move{3, 0}}},
        Coalescing{"aResetKeepsScrollsAndDrags",
                   {DragStart{1}, Aim{1, 1, 2}, Scroll{4}, Move{9, 9}, Center{}},
                   {DragStart{1}, Aim{1, 1, 2}, Scroll{4}, Center{}}},
        Coalescing{"resetsInARowAreOne", {Move{1, 1}, ReleaseAll{}, Aim{1, 1, 1}, ReleaseAll{}, Center{}},
                   {ReleaseAll{}}}),
    [](const auto& param) { return param.param.name; });

// A thread that keeps up gets every action as it came: the glide and the
// rewind of a click use every aim sample, and the moves between them.
TEST(PosterBacklogTests, notBehind_handsOverEveryActionAsItCame) {
  PosterBacklog backlog;
  const Actions added{action::Aim{1, 2, 10}, action::Aim{3, 4, 20}, action::Move{1, 0}, action::Move{2, 0},
                      action::Scroll{1},     action::Scroll{2},     action::Move{5, 5}, action::ReleaseAll{}};
  for (const auto& action : added) backlog.add(action);
  const Actions taken = takeActions(backlog);
  EXPECT_EQ(taken, added);
}

// Coalescing starts once `behind` entries wait.
TEST(PosterBacklogTests, behind_movesStartToAddUp) {
  PosterBacklog backlog;
  for (std::size_t i = 0; i < PosterBacklog::behind + 10; ++i) backlog.add(action::Move{1, 0});
  const Actions taken = takeActions(backlog);
  ASSERT_EQ(taken.size(), PosterBacklog::behind);
  EXPECT_EQ(taken.back(), (InputAction{action::Move{11, 0}}));
}

TEST(PosterBacklogTests, add_saysWhenADrainIsNeeded) {
  PosterBacklog backlog;
  Entries taken = emptyBuffer();
  EXPECT_TRUE(backlog.add(Move{1, 1}));
  EXPECT_FALSE(backlog.add(LeftClick{}));
  EXPECT_FALSE(backlog.configure({2, 1, false, false}));
  const auto configuration = backlog.takeAll(taken);
  ASSERT_TRUE(configuration.has_value());
  EXPECT_EQ(configuration->sensitivity, 2);
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(backlog.configure({1, 3, true, false})) << "nothing waits after a take";
  EXPECT_FALSE(backlog.add(Move{1, 1}));
  taken.clear();
  EXPECT_EQ(backlog.takeAll(taken)->vertical, 3);
  taken.clear();
  EXPECT_FALSE(backlog.takeAll(taken).has_value()) << "a configuration is handed over once";
}

// Full: presses and unmergeable motion are dropped and counted; what merges
// still merges, and a reset always gets in.
TEST(PosterBacklogTests, full_dropsPressesButNeverAReset) {
  PosterBacklog backlog;  // far behind once full
  for (std::size_t i = 0; i < PosterBacklog::capacity - 1; ++i) backlog.add(LeftClick{});
  backlog.add(Move{1, 0});
  backlog.add(Move{1, 0});  // merges into the last entry
  backlog.add(LeftClick{});
  backlog.add(DragStart{4});
  backlog.add(Scroll{1});
  EXPECT_EQ(backlog.dropped(), 3u);
  backlog.add(ReleaseAll{});
  backlog.add(ReleaseAll{});
  const Actions taken = takeActions(backlog);
  ASSERT_EQ(taken.size(), PosterBacklog::capacity);
  EXPECT_EQ(taken[PosterBacklog::capacity - 2], InputAction{LeftClick{}});
  EXPECT_EQ(taken.back(), InputAction{ReleaseAll{}}) << "the pending move was made moot by the reset";
  backlog.add(LeftClick{});
  EXPECT_EQ(backlog.dropped(), 3u) << "room again once taken";
}

// Work and actions share the list: a work item keeps its place, no action
// merges across it, and a reset's clean-up stops at it.
TEST(PosterBacklogTests, work_keepsItsPlaceAmongActions) {
  PosterBacklog backlog(0);  // coalescing from the first entry
  int ran = 0;
  QueuedWork work([&ran] { ++ran; });
  EXPECT_TRUE(backlog.add(Move{1, 0}));
  ASSERT_TRUE(backlog.tryAdd(work));
  backlog.add(Move{2, 0});
  backlog.add(Move{3, 0});
  backlog.add(ReleaseAll{});
  Entries taken = emptyBuffer();
  backlog.takeAll(taken);
  EXPECT_EQ(actionsOf(taken), (Actions{Move{1, 0}, Center{}, ReleaseAll{}}))
      << "the moves after the work merged, then the reset dropped them, but not the one before it";
  std::get<QueuedWork>(taken[1])();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(backlog.empty());
}

// A full list of actions never keeps work out (a bounded wait must get in
// while the thread is stuck); work has its own bound.
TEST(PosterBacklogTests, work_getsInPastFullActionsAndStopsAtItsOwnBound) {
  PosterBacklog backlog;
  for (std::size_t i = 0; i < PosterBacklog::capacity; ++i) backlog.add(LeftClick{});
  for (std::size_t i = 0; i < PosterBacklog::workCapacity; ++i) {
    QueuedWork work([] {});
    ASSERT_TRUE(backlog.tryAdd(work)) << i;
  }
  QueuedWork oneMore([] {});
  EXPECT_FALSE(backlog.tryAdd(oneMore));
  EXPECT_TRUE(oneMore) << "refused work is left with the caller";
  backlog.add(LeftClick{});
  EXPECT_EQ(backlog.dropped(), 1u) << "work does not count against the actions' room";
  Entries taken = emptyBuffer();
  backlog.takeAll(taken);
  EXPECT_EQ(taken.size(), PosterBacklog::capacity + PosterBacklog::workCapacity);
  EXPECT_TRUE(backlog.tryAdd(oneMore)) << "room again once taken";
}

}  // namespace
}  // namespace tavrin
