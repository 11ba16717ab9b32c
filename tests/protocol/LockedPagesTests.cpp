// Key material sits on pages the kernel marks locked ("lo") and left out of
// core dumps ("dd"), as /proc/self/smaps shows; a released slot holds zeroes.
#include "protocol/LockedPages.h"
#include "protocol/SessionAuthenticator.h"
#include "support/ProcessMappings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// AddressSanitizer turns mlock into a no-op; the lock is checked without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mlockWorks = false;
#else
constexpr bool mlockWorks = true;
#endif

// A failed ASSERT returns from this helper only; the calling test goes on with its next address.
// `what` says in the message which key was meant.
void expectLockedAndUndumped(const void* address, const char* what) {
  const auto mapping = test::mappingAt(address);
  ASSERT_FALSE(mapping.flags.empty()) << what << ": no mapping in /proc/self/smaps";
  if (mlockWorks) {
    EXPECT_TRUE(mapping.has("lo")) << what << " is not locked: VmFlags" << mapping.flags;
  }
  EXPECT_TRUE(mapping.has("dd")) << what << " would be in a core dump: VmFlags" << mapping.flags;
}

// Bytes count up from `first` and wrap at 256: 0xa0 gives a0, a1, a2 and so on. Different `first`
// values give different keys.
SymmetricKey sampleKey(std::uint8_t first) {
  SymmetricKey::Storage bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return SymmetricKey(bytes);
}

TEST(LockedPagesTests, rootKeySessionKeyAndCopies_lieOnLockedPagesLeftOutOfDumps) {
  const PairingCredential credential{7, sampleKey(1)};
  const SessionAuthenticator session(credential, Bytes(SessionAuthenticator::sessionNonceLength, 0x5a));
  const PairingCredential copy = credential;
  expectLockedAndUndumped(credential.rootKey.bytes().data(), "the root key");
  expectLockedAndUndumped(session.sessionKey().bytes().data(), "the session key");
  expectLockedAndUndumped(copy.rootKey.bytes().data(), "a copy of the root key");
  // The copy needs a slot of its own because a slot is wiped on release: with a shared one,
  // destroying either key would zero the other.
  EXPECT_NE(copy.rootKey.bytes().data(), credential.rootKey.bytes().data()) << "a copy shares its slot";
  EXPECT_TRUE(copy == credential);
}

TEST(LockedPagesTests, manyKeys_spillOntoFurtherPagesThatAreLockedToo) {
  std::vector<SymmetricKey> keys;
  // The vector keeps all 200 keys alive at once, so their slots cannot be reused and a further
  // page is needed.
  for (int i = 0; i < 200; ++i) keys.push_back(sampleKey(static_cast<std::uint8_t>(i)));
  EXPECT_GT(LockedPages::counts().pages, 1u);
  for (const auto& key : keys) expectLockedAndUndumped(key.bytes().data(), "a key");
  // Growing the vector relocates keys already stored. 200 stays below 256, so the first byte still
  // tells each key from the others.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(keys[static_cast<std::size_t>(i)].bytes()[0], static_cast<std::uint8_t>(i));
}

TEST(LockedPagesTests, releasedSlot_holdsZeroesAndIsHandedOutAgain) {
  // Counts are compared with this starting value, as keys held elsewhere in the process may occupy
  // slots too.
  const auto before = LockedPages::counts().slotsInUse;
  std::uint8_t* slot = nullptr;
  {
    // The inner block ends the key's life and so releases its slot, while `slot` keeps the
    // address. The key's first byte is 0xa0, so a zero found there later comes from the release.
    const SymmetricKey key = sampleKey(0xa0);
    slot = const_cast<std::uint8_t*>(key.bytes().data());
    EXPECT_EQ(LockedPages::counts().slotsInUse, before + 1);
  }
  EXPECT_EQ(LockedPages::counts().slotsInUse, before);
  // The page stays mapped: what the key left behind can be read.
  for (std::size_t i = 0; i < LockedPages::slotSize; ++i) ASSERT_EQ(slot[i], 0) << "byte " << i << " not wiped";
  // A slot acquired by hand has no key to give it back; without the release below it would stay
  // counted as in use for later tests.
  std::uint8_t* again = LockedPages::acquire();
  EXPECT_EQ(again, slot) << "the freed slot is the first free one";
  LockedPages::release(again);
}

}  // namespace
}  // namespace tavrin
