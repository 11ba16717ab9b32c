#pragma once

#include "output/InputTrust.h"

#include <memory>

namespace tavrin::test {

// A trust check whose answer the test sets (granted unless told otherwise);
// it counts how often it is asked.
class FakeInputTrust final : public InputTrust {
 public:
  struct State {
    Check answer{true, {}};
    int checks = 0;
  };

  explicit FakeInputTrust(std::shared_ptr<State> state = std::make_shared<State>()) : state_(std::move(state)) {}

  Check check() override {
    ++state_->checks;
    return state_->answer;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::test
