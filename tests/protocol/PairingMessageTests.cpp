/*
 * Pins the wire form of a pairing message, 22 bytes in all: a format byte of 1, the type, the
 * pairing ID in four little-endian bytes and 16 payload bytes. A shorter payload is filled up with
 * zeroes, a longer one cannot be encoded. Decoding is tried on damaged input and then on each
 * valid type.
 */
#include "protocol/PairingMessage.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using test::fromHex;
using test::toHex;

const Bytes sixteen = fromHex("000102030405060708090a0b0c0d0e0f");

TEST(PairingMessageTests, data_layout) {
  struct Case {
    PairingMessage message;
    std::string hex;
  };
  // ID 772 is 0x0304 and appears as 04030000. The six-byte response payload is followed by ten
  // zero bytes, the 20 hex digits appended here.
  const Case cases[] = {
      {{PairingMessageType::challenge, 772, sixteen}, "010104030000" + toHex(sixteen)},
      {{PairingMessageType::complete, 1, {}}, "010301000000" + std::string(32, '0')},
      {{PairingMessageType::response, 0xfffffffe, {1, 2, 3, 4, 5, 6}},
       "0102feffffff010203040506" + std::string(20, '0')},
      {{PairingMessageType::reject, 0, {}}, "010400000000" + std::string(32, '0')},
  };
  for (const auto& c : cases) {
    const auto encoded = c.message.data();
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(toHex(*encoded), c.hex);
  }
}

TEST(PairingMessageTests, data_payloadOver16Bytes_hasNoEncoding) {
  // The extra parentheses keep the macro from taking the commas inside the braces as separators
  // between its arguments.
  EXPECT_FALSE((PairingMessage{PairingMessageType::begin, 1, Bytes(17)}.data().has_value()));
  EXPECT_TRUE((PairingMessage{PairingMessageType::begin, 1, Bytes(16)}.data().has_value()));
}

TEST(PairingMessageTests, decode_refusesWrongLengthFormatOrType) {
  const auto encoded = *PairingMessage{PairingMessageType::begin, 9, sixteen}.data();
  const Bytes good(encoded.begin(), encoded.end());
  // Works on a fresh copy of the good message, so each case has exactly one wrong byte.
  auto with = [&](std::size_t index, std::uint8_t value) {
    Bytes bytes = good;
    bytes[index] = value;
    return bytes;
  };
  // Lengths 0, 21 and 23 miss the required 22; format 0 and 2 lie on either side of 1; type 5 is
  // the first above the valid 0 to 4.
  const Bytes cases[] = {
      {},
      Bytes(good.begin(), good.end() - 1),
      [&] { Bytes b = good; b.push_back(0); return b; }(),
      with(0, 0),
      with(0, 2),
      with(1, 5),
      with(1, 255),
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(PairingMessage::decode(bytes).has_value()) << toHex(bytes);
  }
}

TEST(PairingMessageTests, decode_keepsAllSixteenPayloadBytes) {
  const PairingMessage complete{PairingMessageType::complete, 5, {}};
  const auto decoded = PairingMessage::decode(*complete.data());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->payload, Bytes(16, 0));
  // The empty payload comes back as 16 zero bytes, since the wire form does not record where
  // padding starts. A reader that expects a shorter payload has to cut it itself.
  EXPECT_NE(*decoded, complete);
}

// Starts from bytes, because only this direction is exact for each message: a payload already 16
// bytes long gains no padding. The ID bytes 04030201 read as 0x01020304.
TEST(PairingMessageTests, decodeThenEncode_isIdentityForEveryType) {
  for (std::uint8_t type = 0; type <= 4; ++type) {
    Bytes bytes = fromHex("01000403020100112233445566778899aabbccddeeff");
    bytes[1] = type;
    const auto decoded = PairingMessage::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(static_cast<std::uint8_t>(decoded->type), type);
    EXPECT_EQ(decoded->pairingID, 0x01020304u);
    EXPECT_EQ(toHex(*decoded->data()), toHex(bytes));
  }
}

}  // namespace
}  // namespace tavrin
