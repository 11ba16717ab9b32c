/*
 * Checks SHA-256, HMAC and HKDF against published values, compared as hex text. The HMAC and HKDF
 * vectors are read from JSON files, while the other two tests carry their input in the code. HMAC
 * is computed both by the one-shot function and by the keyed object, which must agree with the
 * same vector.
 */
#include "protocol/Crypto.h"
#include "protocol/KeyedHmacSha256.h"
#include "support/Hex.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using test::fromHex;
using test::toHex;

TEST(CryptoTests, hmacSha256_matchesRfc4231) {
  const auto vectors = test::loadJson("crypto/rfc4231_hmac_sha256.json");
  for (const auto& vector : vectors["cases"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const Bytes key = fromHex(vector["key"].get<std::string>());
    const Bytes data = fromHex(vector["data"].get<std::string>());
    const std::string expected = vector["mac"];

    const std::string oneShot = toHex(crypto::hmacSha256(key, data));
    const std::string keyed = toHex(crypto::KeyedHmacSha256(key).mac(data));

    // A vector may list a shortened MAC, so only as many digits as it gives are compared: 32 hex
    // digits check the first 16 bytes.
    EXPECT_EQ(oneShot.substr(0, expected.size()), expected);
    EXPECT_EQ(keyed.substr(0, expected.size()), expected);
  }
}

TEST(CryptoTests, hkdfSha256_matchesRfc5869) {
  const auto vectors = test::loadJson("crypto/rfc5869_hkdf_sha256.json");
  for (const auto& vector : vectors["cases"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    // The buffer's size tells `hkdfSha256` how many bytes to derive, so it is set from the vector
    // before the call.
    Bytes okm(vector["length"].get<std::size_t>());
    crypto::hkdfSha256(fromHex(vector["ikm"].get<std::string>()), fromHex(vector["salt"].get<std::string>()),
                       fromHex(vector["info"].get<std::string>()), okm);
    EXPECT_EQ(toHex(okm), vector["okm"].get<std::string>());
  }
}

TEST(CryptoTests, sha256_ofAbc_matchesFips180Example) {
  const std::string abc = "abc";
  const Bytes message(abc.begin(), abc.end());
  EXPECT_EQ(toHex(crypto::sha256(message)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoTests, keyedHmac_copiedKey_staysUsableAfterOriginalIsDestroyed) {
  const Bytes key = fromHex("4a656665");
  const Bytes data = fromHex("7768617420646f2079612077616e7420666f72206e6f7468696e673f");
  // The optional lets the original be destroyed while the copy lives on. A copy that still pointed
  // into the original's state would not give the right MAC afterwards.
  std::optional<crypto::KeyedHmacSha256> original(std::in_place, key);
  const crypto::KeyedHmacSha256 copy = *original;
  original.reset();
  EXPECT_EQ(toHex(copy.mac(data)), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace tavrin
