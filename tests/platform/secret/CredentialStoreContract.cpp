/*
 * Checks a credential store only through save, load and remove, while the backend looks at or
 * plants the stored bytes from outside. The backend is made afresh for each test, so a test starts
 * with nothing stored. Load has three outcomes that the tests keep apart: an error, a success
 * holding nothing, and a success holding a credential, which is why many checks test two levels of
 * has_value before reading the value.
 */
#include "CredentialStoreContract.h"

#include "support/CredentialPrinting.h"
#include "support/Hex.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace tavrin::test {

std::string backendName(const ::testing::TestParamInfo<StoreBackendFactory>& info) {
  return info.param.name;
}

namespace {

TEST_P(CredentialStoreContract, load_onEmptyStore_answersNothing) {
  const auto loaded = backend->makeStore()->load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(backend->itemCount(), 0u);
}

// One store takes all five saves, so each one after the first also overwrites. The IDs cover the
// sign bit (0x80000000), all bits set, and zero, which must load as a real credential and not as
// an empty store.
TEST_P(CredentialStoreContract, saveThenLoad_roundTripsEveryPairingID) {
  auto store = backend->makeStore();
  for (const std::uint32_t pairingID : {1u, 772u, 0x80000000u, 0xffffffffu, 0u}) {
    SCOPED_TRACE(pairingID);
    const auto credential = sampleCredential(pairingID);
    ASSERT_TRUE(store->save(credential).has_value());
    const auto loaded = store->load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, credential);
  }
}

TEST_P(CredentialStoreContract, twoStores_addressTheSameCredential) {
  ASSERT_TRUE(backend->makeStore()->save(sampleCredential(42)).has_value());
  const auto loaded = backend->makeStore()->load();
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, sampleCredential(42));
}

TEST_P(CredentialStoreContract, secondSave_replacesTheFirstAndLeavesOneItem) {
  auto store = backend->makeStore();
  ASSERT_TRUE(store->save(sampleCredential(1)).has_value());
  ASSERT_TRUE(store->save(sampleCredential(2)).has_value());
  const auto loaded = store->load();
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, sampleCredential(2));
  EXPECT_EQ(backend->itemCount(), 1u);
}

TEST_P(CredentialStoreContract, remove_twiceInARow_succeedsBothTimes) {
  auto store = backend->makeStore();
  ASSERT_TRUE(store->save(sampleCredential(5)).has_value());
  EXPECT_TRUE(store->remove().has_value());
  EXPECT_TRUE(store->remove().has_value());
  const auto loaded = store->load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(backend->itemCount(), 0u);
}

TEST_P(CredentialStoreContract, remove_onEmptyStore_succeeds) {
  EXPECT_TRUE(backend->makeStore()->remove().has_value());
}

// A whole value is 36 bytes, 4 for the pairing ID and 32 for the key. The sizes are one byte
// short, one byte over, a single byte and two values' worth; a store that read just the first 36
// bytes would wrongly accept 37 and 72.
TEST_P(CredentialStoreContract, load_ofAValueOfTheWrongSize_isInvalidData) {
  for (const std::size_t size : {35u, 37u, 1u, 72u}) {
    SCOPED_TRACE(size);
    backend->plant(Bytes(size, 0xab));
    const auto loaded = backend->makeStore()->load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), MacKeychainError::invalidData());
  }
}

// The bytes 04 03 02 01 must read as 0x01020304; read in the other order they would give
// 0x04030201. The key is whatever follows those four bytes.
TEST_P(CredentialStoreContract, load_ofAPlantedValue_readsPairingIDLittleEndianThenKey) {
  Bytes value = fromHex("04030201");
  for (std::uint8_t i = 0; i < 32; ++i) value.push_back(i);
  backend->plant(value);
  const auto loaded = backend->makeStore()->load();
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->pairingID, 0x01020304u);
  EXPECT_EQ(toHex((*loaded)->rootKey.bytes()), toHex(ByteView(value).subspan(4)));
}

// Saving must not depend on being able to decode what is already there, or a damaged value could
// never be replaced.
TEST_P(CredentialStoreContract, save_overAWrongSizedValue_replacesIt) {
  backend->plant(Bytes(35, 0x01));
  auto store = backend->makeStore();
  ASSERT_TRUE(store->save(sampleCredential(9)).has_value());
  const auto loaded = store->load();
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, sampleCredential(9));
  EXPECT_EQ(backend->itemCount(), 1u);
}

}  // namespace
}  // namespace tavrin::test
