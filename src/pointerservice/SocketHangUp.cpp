/*
 * Polls without waiting for a hang-up, then peeks one byte, so data still queued behind the
 * hang-up yields false and stays unread.
 */
#include "pointerservice/SocketHangUp.h"

#include <poll.h>
#include <sys/socket.h>

namespace tavrin {

bool peerHungUp(int socket) {
  pollfd state{socket, POLLRDHUP, 0};
  const int ready = ::poll(&state, 1, 0);
  if (ready < 0) {
    return true;
  }
  if (ready == 0 || (state.revents & (POLLHUP | POLLRDHUP | POLLERR)) == 0) {
    return false;
  }
  char byte = 0;
  return ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

}  // namespace tavrin
