#pragma once

#include "receiver/ReceiverStatus.h"

#include <ostream>
#include <string>

namespace tavrin {

// How failed assertions show a hub status: its kind's number in
// ReceiverStatus::Kind and its detail.
inline void PrintTo(const ReceiverStatus& status, std::ostream* out) {
  *out << "ReceiverStatus{kind " << static_cast<int>(status.kind);
  if (!status.detail.isEmpty()) {
    *out << ", \"" << status.detail.toStdString() << '"';
  }
  *out << '}';
}

}  // namespace tavrin
