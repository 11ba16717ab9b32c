#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace tavrin {

// Failed pairing attempts since the last reset; five lock pairing until the
// user resets it.
class PairingLockout {
 public:
  static constexpr std::int64_t maximumFailures = 5;

  PairingLockout() = default;
  // Locked with the most failures: what a damaged stored value counts as.
  static PairingLockout lockedOut();

  std::int64_t failedAttempts() const { return failedAttempts_; }
  bool isLocked() const { return isLocked_; }

  void reset();
  void registerFailure();

  // Compact JSON with exactly two members, "failedAttempts" and "isLocked".
  QByteArray toJson() const;
  // Both members with the right JSON types (an integral failure count), or
  // nothing. Other members are ignored.
  static std::optional<PairingLockout> fromJson(const QByteArray& json);

  friend bool operator==(const PairingLockout&, const PairingLockout&) = default;

 private:
  std::int64_t failedAttempts_ = 0;
  bool isLocked_ = false;
};

}  // namespace tavrin
