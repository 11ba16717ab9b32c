/*
 * Tests sealing and opening of mouse packets under a session derived from a credential and a
 * nonce. The fixture's authenticator builds good packets, and the tests then change bytes, nonce
 * or key and check which error comes back. Opening checks length and version first, then the
 * command, the session ID and finally the tag. Many cases rely on that order: damage must get past
 * the earlier checks to reach the one being tested.
 */
#include "protocol/Crypto.h"
#include "protocol/LittleEndian.h"
#include "protocol/SessionAuthenticator.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using test::fromHex;
using test::toHex;

// The key bytes run 1, 8, 15 and so on, so neighbouring bytes differ.
PairingCredential testCredential() {
  SymmetricKey::Storage key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return PairingCredential{0x01020304, SymmetricKey(key)};
}

const Bytes nonceA = fromHex("00112233445566778899aabbccddeeff");
const Bytes nonceB = fromHex("ffeeddccbbaa99887766554433221100");

class SessionAuthenticatorTests : public ::testing::Test {
 protected:
  SessionAuthenticator authenticator{testCredential(), nonceA};

  // Counter 7, x -1 and y 300 are fixed because the layout test spells out their bytes: 07000000,
  // ffff and 2c01. The session ID must be the authenticator's own, or sealing fails.
  MousePacket packet(MouseCommand command, std::optional<std::uint32_t> timestamp = std::nullopt) const {
    return MousePacket{command, authenticator.sessionID(), 7, -1, 300, timestamp};
  }

  // Dereferences the result unchecked, so it may only be given packets of this session.
  Bytes sealed(const MousePacket& p) const { return *authenticator.seal(p); }
};

// The session ID is derived, not chosen, so the expected layouts insert it through this helper in
// its little-endian wire form.
std::string idHex(std::uint32_t sessionID) {
  std::array<std::uint8_t, 4> bytes{};
  littleEndian::write(std::span<std::uint8_t>(bytes), sessionID);
  return toHex(bytes);
}

TEST_F(SessionAuthenticatorTests, seal_layoutWithAndWithoutTimestamp) {
  const std::string id = idHex(authenticator.sessionID());
  struct Case {
    std::optional<std::uint32_t> timestamp;
    std::string body;
  };
  // The first byte is the version: 2 without a timestamp, 3 with one. 1000 is 0x03e8 and appears
  // as e8030000. Bodies of 14 and 18 bytes plus the six-byte tag make packets of 20 and 24 bytes.
  const Case cases[] = {
      {std::nullopt, "0201" + id + "07000000ffff2c01"},
      {1000, "0301" + id + "07000000ffff2c01e8030000"},
  };
  for (const auto& c : cases) {
    const Bytes bytes = sealed(packet(MouseCommand::move, c.timestamp));
    ASSERT_EQ(bytes.size(), c.body.size() / 2 + SessionAuthenticator::tagLength);
    const Bytes body(bytes.begin(), bytes.end() - 6);
    EXPECT_EQ(toHex(body), c.body);
    // The tag is the first six bytes of the HMAC over everything before it, computed here without
    // going through `seal`.
    const auto mac = crypto::hmacSha256(authenticator.sessionKey().bytes(), body);
    EXPECT_EQ(toHex(ByteView(bytes).last(6)), toHex(ByteView(mac).first(6)));
  }
}

TEST_F(SessionAuthenticatorTests, open_roundTripsEveryCommandWithAndWithoutTimestamp) {
  for (std::uint8_t raw = 0; raw <= 10; ++raw) {
    for (const auto timestamp : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0xfffffffeu}}) {
      // The numbers sit at the ends of their ranges, so a lost sign or a cut-off byte would show
      // in the comparison.
      const MousePacket original{*mouseCommandFromRaw(raw), authenticator.sessionID(), 0xffffffffu, -32768, 32767,
                                 timestamp};
      const auto opened = authenticator.open(sealed(original));
      ASSERT_TRUE(opened.has_value()) << int(raw);
      EXPECT_EQ(*opened, original);
    }
  }
}

TEST_F(SessionAuthenticatorTests, open_failures_reportTheFirstFailingCheck) {
  const Bytes shortPacket = sealed(packet(MouseCommand::move));
  const Bytes longPacket = sealed(packet(MouseCommand::move, 1000));
  // Both helpers take the packet by value, so the two good packets stay intact for later rows and
  // calls can be nested.
  auto with = [](Bytes bytes, std::size_t index, std::uint8_t value) {
    bytes[index] = value;
    return bytes;
  };
  auto flipped = [](Bytes bytes, std::size_t index) {
    bytes[index] ^= 0x01;
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    PacketAuthenticationError error;
  };
  using enum PacketAuthenticationError;
  // Length and version must fit together: 20 bytes with version 2, 24 with version 3. Bytes 2 to 5
  // hold the session ID, so flipping byte 3 or 5 gives another session, which is reported even
  // when tag byte 23 is wrong as well. In the last row command 1 becomes 2, which is valid too, so
  // the tag alone gives it away.
  const Case cases[] = {
      {"empty", {}, malformedPacket},
      {"19 bytes", Bytes(shortPacket.begin(), shortPacket.end() - 1), malformedPacket},
      {"21 bytes", with(Bytes(longPacket.begin(), longPacket.end() - 3), 0, 2), malformedPacket},
      {"23 bytes", Bytes(longPacket.begin(), longPacket.end() - 1), malformedPacket},
      {"25 bytes", [&] { Bytes b = longPacket; b.push_back(0); return b; }(), malformedPacket},
      {"20 bytes with version 3", with(shortPacket, 0, 3), malformedPacket},
      {"24 bytes with version 2", with(longPacket, 0, 2), malformedPacket},
      // Version is checked before the command, the command before the session.
      {"bad version and bad command", with(with(shortPacket, 0, 3), 1, 11), malformedPacket},
      {"command 11", with(shortPacket, 1, 11), unknownCommand},
      {"command 255", with(longPacket, 1, 255), unknownCommand},
      {"bad command and other session", with(flipped(shortPacket, 2), 1, 11), unknownCommand},
      {"session ID bit flipped", flipped(shortPacket, 5), wrongSession},
      {"other session and bad tag", flipped(flipped(longPacket, 3), 23), wrongSession},
      {"command changed to another valid one", with(shortPacket, 1, 2), authenticationFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = authenticator.open(c.bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(SessionAuthenticatorTests, open_anyBitFlipOutsideHeader_failsAuthentication) {
  for (const Bytes& good : {sealed(packet(MouseCommand::move)), sealed(packet(MouseCommand::aim, 77))}) {
    // Bytes 0 to 5 are version, command and session ID, where a flip can already fail an earlier
    // check. From byte 6 on, counter, coordinates, timestamp and the tag itself must all end in
    // the same error.
    for (std::size_t index = 6; index < good.size(); ++index) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes bad = good;
        bad[index] ^= static_cast<std::uint8_t>(1 << bit);
        const auto result = authenticator.open(bad);
        ASSERT_FALSE(result.has_value()) << index << ":" << bit;
        EXPECT_EQ(result.error(), PacketAuthenticationError::authenticationFailed);
      }
    }
  }
}

TEST_F(SessionAuthenticatorTests, otherNonce_givesOtherSessionAndRefusesPackets) {
  const SessionAuthenticator other(testCredential(), nonceB);
  // The nonce feeds both the session ID and the key. Were the IDs equal, the packet would get past
  // the session check and the error expected below would be another one.
  ASSERT_NE(other.sessionID(), authenticator.sessionID());
  EXPECT_FALSE(other.sessionKey() == authenticator.sessionKey());
  const auto result = other.open(sealed(packet(MouseCommand::move)));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PacketAuthenticationError::wrongSession);
}

TEST_F(SessionAuthenticatorTests, sameSessionIDButOtherKey_failsAuthentication) {
  // A forger who guesses the session ID still lacks the key.
  SymmetricKey::Storage otherKey{};
  otherKey.fill(0x42);
  const SessionAuthenticator forger(PairingCredential{0x01020304, SymmetricKey(otherKey)}, nonceA);
  // The ID matches although the root keys differ: the pairing ID and nonce are the same. The
  // forged packet therefore passes the session check and fails on the tag.
  ASSERT_EQ(forger.sessionID(), authenticator.sessionID());
  const auto result = authenticator.open(*forger.seal(packet(MouseCommand::leftClick)));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PacketAuthenticationError::authenticationFailed);
}

TEST_F(SessionAuthenticatorTests, seal_packetOfAnotherSession_failsWithWrongSession) {
  MousePacket foreign = packet(MouseCommand::move);
  // Flipping the lowest bit gives a different ID whatever value was derived. `seal` must refuse
  // the packet instead of tagging it for a session that is not its own.
  foreign.sessionID ^= 1;
  const auto result = authenticator.seal(foreign);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PacketAuthenticationError::wrongSession);
}

TEST_F(SessionAuthenticatorTests, constructor_refusesNonceOfWrongLength) {
  // The nonce must be exactly 16 bytes, so one less and one more are tried. A constructor has no
  // result to carry an error, so unlike `seal` and `open` it throws.
  EXPECT_THROW(SessionAuthenticator(testCredential(), Bytes(15)), std::invalid_argument);
  EXPECT_THROW(SessionAuthenticator(testCredential(), Bytes(17)), std::invalid_argument);
}

TEST(ConstantTimeEqualTests, comparesLengthThenEveryByte) {
  struct Case {
    Bytes lhs;
    Bytes rhs;
    bool equal;
  };
  // An empty input against a single zero byte must differ by length alone. The last two rows
  // differ only in the final byte or only in the top bit of the first, which a comparison that
  // stops short or drops high bits would miss.
  const Case cases[] = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {1, 2}, false},
      {{}, {0}, false},
      {{1, 2, 3}, {1, 2, 4}, false},
      {{0x80, 2, 3}, {0x00, 2, 3}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionAuthenticator::constantTimeEqual(c.lhs, c.rhs), c.equal)
        << toHex(c.lhs) << " vs " << toHex(c.rhs);
  }
}

}  // namespace
}  // namespace tavrin
