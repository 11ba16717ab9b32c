#pragma once

namespace tavrin {

// A read of nothing from a SOCK_SEQPACKET socket is the end or an empty
// message: the end when the peer hung up and nothing is left behind it.
bool peerHungUp(int socket);

}  // namespace tavrin
