/*
 * Covers how a PIN, two nonces and a pairing ID become a credential: which inputs are refused,
 * which error wins when several are wrong, and that a changed input changes the root key. The two
 * shared nonces have the right length but different contents, so that swapping them is a real
 * change. The confirmation code and the byte order of the pairing ID are checked at the end.
 */
#include "protocol/PairingCredential.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>

namespace tavrin {
namespace {

using test::toHex;

const Bytes watchNonce(16, 0x11);
const Bytes macNonce(16, 0x22);

// The PIN is checked first, then the nonces, then the pairing ID. A row with several faults pins
// that order: PIN "x" with 3-byte nonces and ID 0 must report `invalidPIN`.
TEST(PairingCredentialTests, derive_checksInputsInOrder) {
  struct Case {
    const char* name;
    std::string pin;
    Bytes watch;
    Bytes mac;
    std::uint32_t pairingID;
    PairingCredentialError error;
  };
  using enum PairingCredentialError;
  // Rows with a single fault keep the other inputs valid, so the error can have one cause only.
  // The full-width row looks like six digits but takes three UTF-8 bytes for each, 18 in all; only
  // ASCII digits count.
  const Case cases[] = {
      {"five digits", "12345", watchNonce, macNonce, 1, invalidPIN},
      {"seven digits", "1234567", watchNonce, macNonce, 1, invalidPIN},
      {"a letter", "12a456", watchNonce, macNonce, 1, invalidPIN},
      {"a space", "12 456", watchNonce, macNonce, 1, invalidPIN},
      {"full-width digits", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", watchNonce,
       macNonce, 1, invalidPIN},
      {"empty", "", watchNonce, macNonce, 1, invalidPIN},
      {"bad PIN before bad nonce and ID", "x", Bytes(3), Bytes(3), 0, invalidPIN},
      {"15-byte watch nonce", "123456", Bytes(15), macNonce, 1, invalidNonce},
      {"17-byte watch nonce", "123456", Bytes(17), macNonce, 1, invalidNonce},
      {"15-byte Mac nonce", "123456", watchNonce, Bytes(15), 1, invalidNonce},
      {"bad nonce before bad ID", "123456", watchNonce, Bytes(0), 0, invalidNonce},
      {"pairing ID 0", "123456", watchNonce, macNonce, 0, invalidPairingID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = PairingCredential::derive(c.pin, c.watch, c.mac, c.pairingID);
    // Asking an expected that holds a value for its error is undefined, so the test must stop here
    // if derivation succeeded.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// The PIN is text, not a number: "012345" keeps its zero and its six digits, and "000000" is as
// valid as the rest, unlike a pairing ID of 0.
TEST(PairingCredentialTests, derive_acceptsLeadingAndAllZeros) {
  for (const char* pin : {"000000", "012345", "999999"}) {
    EXPECT_TRUE(PairingCredential::derive(pin, watchNonce, macNonce, 7).has_value()) << pin;
  }
}

TEST(PairingCredentialTests, derive_isDeterministicAndBindsEveryInput) {
  const auto base = *PairingCredential::derive("123456", watchNonce, macNonce, 7);
  EXPECT_EQ(base, *PairingCredential::derive("123456", watchNonce, macNonce, 7));
  EXPECT_EQ(base.pairingID, 7u);

  const std::string baseKey = toHex(base.rootKey.bytes());
  // Each variant differs from the base in one respect: the last PIN digit, the nonces swapped, or
  // the pairing ID.
  const PairingCredential variants[] = {
      *PairingCredential::derive("123457", watchNonce, macNonce, 7),
      *PairingCredential::derive("123456", macNonce, watchNonce, 7),
      *PairingCredential::derive("123456", watchNonce, macNonce, 8),
  };
  for (const auto& variant : variants) {
    // Compares the root keys alone. The last variant carries another pairing ID, so comparing
    // whole credentials would not show that the key changed.
    EXPECT_NE(toHex(variant.rootKey.bytes()), baseKey);
  }
}

// Both sides must pass the watch nonce first and the Mac nonce second, or their codes will not
// match.
TEST(PairingCredentialTests, confirmationCode_dependsOnNonceOrder) {
  const auto credential = *PairingCredential::derive("123456", watchNonce, macNonce, 7);
  EXPECT_EQ(credential.confirmationCode(watchNonce, macNonce), credential.confirmationCode(watchNonce, macNonce));
  EXPECT_NE(credential.confirmationCode(watchNonce, macNonce), credential.confirmationCode(macNonce, watchNonce));
}

TEST(PairingCredentialTests, littleEndianBytes_leastSignificantFirst) {
  EXPECT_EQ(toHex(PairingCredential::littleEndianBytes(0x01020304)), "04030201");
  // 772 is 0x0304: the low byte 04 comes first, then 03, then two zero bytes.
  EXPECT_EQ(toHex(PairingCredential::littleEndianBytes(772)), "04030000");
  EXPECT_EQ(toHex(PairingCredential::littleEndianBytes(0xffffffff)), "ffffffff");
}

}  // namespace
}  // namespace tavrin
