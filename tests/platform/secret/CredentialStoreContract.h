#pragma once

#include "protocol/MacCredentialStore.h"
#include "SampleCredential.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::test {

// One credential store implementation under test, with a way to look at
// what it keeps from outside the store itself.
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  // A new store addressing the same credential as every other one made here.
  virtual std::unique_ptr<MacCredentialStore> makeStore() = 0;
  // How many items or files hold a credential now.
  virtual std::size_t itemCount() = 0;
  // Writes raw bytes where the store looks, as another program might.
  virtual void plant(ByteView value) = 0;
};

struct StoreBackendFactory {
  std::string name;
  std::function<std::unique_ptr<StoreBackend>()> make;
};

// The behaviour every credential store shares; each test program
// instantiates it for the stores it can run.
class CredentialStoreContract : public ::testing::TestWithParam<StoreBackendFactory> {
 protected:
  void SetUp() override { backend = GetParam().make(); }
  void TearDown() override { backend.reset(); }

  std::unique_ptr<StoreBackend> backend;
};

std::string backendName(const ::testing::TestParamInfo<StoreBackendFactory>& info);

}  // namespace tavrin::test
