#pragma once

#include "output/InputTrust.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavrin::test {

// A trust check whose answer the test sets (granted unless told otherwise);
// it counts how often it is asked and how often trust was requested.
class FakeInputTrust final : public InputTrust {
 public:
  struct State {
    Check answer{true, {}};
    int checks = 0;
    int requests = 0;
    // What a request changes the answer to, as a desktop that prompts does.
    std::optional<Check> answerAfterRequest;
    // The owner's handler, for a test that changes the answer as a service
    // answering later would.
    std::function<void()> changed;
  };

  explicit FakeInputTrust(std::shared_ptr<State> state = std::make_shared<State>()) : state_(std::move(state)) {}

  Check check() override {
    ++state_->checks;
    return state_->answer;
  }

  void request() override {
    ++state_->requests;
    if (state_->answerAfterRequest) state_->answer = *state_->answerAfterRequest;
  }

  void setChangeHandler(std::function<void()> changed) override { state_->changed = std::move(changed); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::test
