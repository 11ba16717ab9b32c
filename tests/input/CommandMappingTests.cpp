/*
 * Checks how one decoded packet becomes an input action, without any gate or session. The result
 * has two layers: an outer error means that the packet is refused, and an empty inner value means
 * that it is valid but posts nothing. Equality of actions is tested as well, since the other
 * comparisons rest on it.
 */
#include "input/CommandMapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tavrin {
namespace {

MousePacket packet(MouseCommand command, std::int16_t x, std::int16_t y, std::optional<std::uint32_t> timestamp) {
  return MousePacket{command, 1, 1, x, y, timestamp};
}

TEST(CommandMappingTests, everyCommand_mapsAsTheTableSays) {
  using enum MouseCommand;
  struct Case {
    MousePacket packet;
    std::optional<InputAction> action;
  };
  // A timestamp of 0 is still a timestamp, so that click becomes a TimedClick and not a plain one.
  // Mapping does not clamp: a move of -200 comes out as -200. Scroll takes y alone, so (5, -3)
  // gives -3, and a move drops its stamp.
  const Case cases[] = {
      {packet(heartbeat, 1, 2, 3), std::nullopt},
      {packet(arm, 1, 2, std::nullopt), std::nullopt},
      {packet(move, -200, 7, std::nullopt), action::Move{-200, 7}},
      {packet(move, 1, 2, 99), action::Move{1, 2}},
      {packet(leftClick, 0, 0, std::nullopt), action::LeftClick{}},
      {packet(leftClick, 0, 0, 0), action::TimedClick{false, 0}},
      {packet(rightClick, 0, 0, std::nullopt), action::RightClick{}},
      {packet(rightClick, 0, 0, 0xffffffffu), action::TimedClick{true, 0xffffffffu}},
      {packet(scroll, 5, -3, std::nullopt), action::Scroll{-3}},
      {packet(disarm, 0, 0, std::nullopt), action::ReleaseAll{}},
      {packet(aim, 9000, -32768, 12), action::Aim{9000, -32768, 12}},
      {packet(dragStart, 4, 4, 5), action::DragStart{5}},
      {packet(dragEnd, 4, 4, 6), action::DragEnd{6}},
      {packet(center, 4, 4, std::nullopt), action::Center{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.packet.command));
    const auto mapped = inputAction(c.packet);
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, c.action);
  }
}

TEST(CommandMappingTests, stampedOnlyCommandsWithoutTimestamp_areRefused) {
  // These three actions carry a time, so without a stamp there is nothing to build them from.
  for (const auto command : {MouseCommand::aim, MouseCommand::dragStart, MouseCommand::dragEnd}) {
    EXPECT_FALSE(inputAction(packet(command, 0, 0, std::nullopt)).has_value()) << static_cast<int>(command);
  }
}

TEST(InputActionTests, equality_isCaseAndMemberWise) {
  EXPECT_EQ(InputAction(action::Move{1, 2}), InputAction(action::Move{1, 2}));
  EXPECT_NE(InputAction(action::Move{1, 2}), InputAction(action::Move{2, 1}));
  EXPECT_NE(InputAction(action::TimedClick{true, 5}), InputAction(action::TimedClick{false, 5}));
  // Both hold 5, so the kind of action alone must tell them apart.
  EXPECT_NE(InputAction(action::DragStart{5}), InputAction(action::DragEnd{5}));
  EXPECT_NE(InputAction(action::Center{}), InputAction(action::ReleaseAll{}));
}

}  // namespace
}  // namespace tavrin
