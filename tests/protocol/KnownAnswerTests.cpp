/*
 * Follows each case of one JSON file through the whole chain. The first test goes from PIN, nonces
 * and pairing ID to the root key and confirmation code; the second goes on with a session nonce to
 * the session ID, the session key and the sealed packets. Each packet is both sealed and opened,
 * so the two directions are held to the same bytes.
 */
#include "protocol/PairingCredential.h"
#include "protocol/SessionAuthenticator.h"
#include "support/Hex.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// Checks our derivations and packets byte for byte against values that an
// independent implementation (tests/data/protocol/make_vectors.py) computed.
namespace tavrin {
namespace {

using test::fromHex;
using test::toHex;

// A name's position in the list is its raw command byte: "heartbeat" is 0, "scroll" 4, "center"
// 10. The order must therefore follow the raw values of `MouseCommand`. An unlisted name gives
// nullopt, which the packet test dereferences unchecked, so a new command has to be added here
// before the vectors use it.
std::optional<MouseCommand> commandNamed(const std::string& name) {
  static const std::vector<std::string> names = {"heartbeat", "move",  "leftClick", "rightClick",
                                                 "scroll",    "disarm", "arm",      "aim",
                                                 "dragStart", "dragEnd", "center"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return mouseCommandFromRaw(static_cast<std::uint8_t>(i));
  }
  return std::nullopt;
}

class KnownAnswerTests : public ::testing::Test {
 protected:
  nlohmann::json cases = test::loadJson("protocol/known_answers.json")["cases"];
};

TEST_F(KnownAnswerTests, rootKeyAndConfirmationCode_matchIndependentImplementation) {
  // With no cases the loops would pass without having checked a thing.
  ASSERT_FALSE(cases.empty());
  for (const auto& vector : cases) {
    const Bytes watchNonce = fromHex(vector["watchNonce"].get<std::string>());
    const Bytes macNonce = fromHex(vector["macNonce"].get<std::string>());
    const auto credential = PairingCredential::derive(vector["pin"].get<std::string>(), watchNonce, macNonce,
                                                      vector["pairingID"].get<std::uint32_t>());
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(toHex(credential->rootKey.bytes()), vector["rootKey"].get<std::string>());
    EXPECT_EQ(toHex(credential->confirmationCode(watchNonce, macNonce)), vector["confirmationCode"].get<std::string>());
  }
}

TEST_F(KnownAnswerTests, sessionIDKeyAndSealedPackets_matchIndependentImplementation) {
  for (const auto& vector : cases) {
    // Dereferenced without a check: the test above asserts for the same cases that derivation
    // succeeds.
    const PairingCredential credential = *PairingCredential::derive(
        vector["pin"].get<std::string>(), fromHex(vector["watchNonce"].get<std::string>()),
        fromHex(vector["macNonce"].get<std::string>()), vector["pairingID"].get<std::uint32_t>());
    const SessionAuthenticator authenticator(credential, fromHex(vector["sessionNonce"].get<std::string>()));

    EXPECT_EQ(authenticator.sessionID(), vector["sessionID"].get<std::uint32_t>());
    EXPECT_EQ(toHex(authenticator.sessionKey().bytes()), vector["sessionKey"].get<std::string>());

    for (const auto& packetVector : vector["packets"]) {
      SCOPED_TRACE(packetVector.dump());
      // The session ID comes from the authenticator because `seal` refuses a packet that carries
      // another one.
      MousePacket packet{*commandNamed(packetVector["command"]), authenticator.sessionID(),
                         packetVector["counter"].get<std::uint32_t>(), packetVector["x"].get<std::int16_t>(),
                         packetVector["y"].get<std::int16_t>(), std::nullopt};
      // A null timestamp in the vector means a packet without that field, which is a different
      // layout from one whose timestamp is 0.
      if (!packetVector["timestamp"].is_null()) {
        packet.timestamp = packetVector["timestamp"].get<std::uint32_t>();
      }
      const auto sealed = authenticator.seal(packet);
      ASSERT_TRUE(sealed.has_value());
      EXPECT_EQ(toHex(*sealed), packetVector["sealed"].get<std::string>());

      // Opens the vector's bytes, not the ones sealed above, so opening is judged by itself even
      // when sealing went wrong.
      const auto opened = authenticator.open(fromHex(packetVector["sealed"].get<std::string>()));
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(*opened, packet);
    }
  }
}

}  // namespace
}  // namespace tavrin
