/*
 * Sets the trust answer and sends batches of moves for the view tests.
 */
#include "ui/UiHub.h"

#include <memory>
#include <string>

namespace tavrin::test {

void UiHub::setTrusted(bool trusted) {
  trust->answer = trusted ? InputTrust::Check{true, {}}
                          : InputTrust::Check{false, "No X display: DISPLAY is not set."};
  // Asked after the answer is set, so that the request meets it.
  permission.request();
}

void UiHub::sendMoves(int count) {
  std::vector<Bytes> batch;
  for (int i = 0; i < count; ++i) batch.push_back(packet(MouseCommand::move, 1, 1));
  send(batch);
}

}  // namespace tavrin::test
