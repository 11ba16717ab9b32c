/*
 * Stands in for a real poster by appending each call to one list, so a test can check the order
 * across actions, settings, resets and shutdowns as well as their values.
 */
#pragma once

#include "output/MouseEventPosting.h"

#include <string>
#include <variant>
#include <vector>

namespace tavrin::test {

// Records the hub's calls to its poster, in order.
class RecordingPoster final : public MouseEventPosting {
 public:
  struct Configure {
    double sensitivity;
    double vertical;
    bool invertX;
    bool invertY;
    // The doubles are compared exactly, so a test must expect the very values passed in.
    friend bool operator==(const Configure&, const Configure&) = default;
  };
  // Holds no data: the type alone tells it from Shutdown in the variant.
  struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
  };
  struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };
  using Call = std::variant<InputAction, Configure, Reset, Shutdown>;

  std::vector<Call> calls;

  void post(const InputAction& action) override { calls.emplace_back(action); }
  void configure(double sensitivity, double vertical, bool invertX, bool invertY) override {
    calls.emplace_back(Configure{sensitivity, vertical, invertX, invertY});
  }
  void reset() override { calls.emplace_back(Reset{}); }
  void shutdown() override { calls.emplace_back(Shutdown{}); }

  // Keeps the actions in call order, as copies that outlast a clearing of `calls`.
  std::vector<InputAction> posted() const {
    std::vector<InputAction> actions;
    for (const auto& call : calls) {
      if (const auto* action = std::get_if<InputAction>(&call)) actions.push_back(*action);
    }
    return actions;
  }
};

}  // namespace tavrin::test
