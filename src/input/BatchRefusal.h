#pragma once

namespace tavrin {

// Why a whole batch of command packets was refused.
enum class BatchRefusal {
  noSession,         // no session key to open the packets with
  authentication,    // a packet did not open: malformed, unknown, wrong session or tag
  replay,            // a packet the session has already seen, or an older one
  missingTimestamp,  // aim, drag start or drag end without its stamp
  armRefused,        // arm while not connected or not trusted
};

}  // namespace tavrin
