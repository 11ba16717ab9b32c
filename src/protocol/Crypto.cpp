#include "protocol/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <stdexcept>

namespace tavrin::crypto {

namespace {

// Failures here mean a broken libcrypto, never bad input: they are not on
// the packet path, so an exception is the honest answer.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(what);
}

}  // namespace

Sha256Digest sha256(ByteView message) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    fail("SHA-256 failed");
  }
  return digest;
}

Sha256Digest hmacSha256(ByteView key, ByteView message) {
  Sha256Digest mac{};
  std::size_t length = 0;
  char digestName[] = "SHA256";
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, digestName, nullptr, key.data(), key.size(), message.data(),
                message.size(), mac.data(), mac.size(), &length) == nullptr ||
      length != mac.size()) {
    fail("HMAC-SHA256 failed");
  }
  return mac;
}

void hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) {
    fail("HKDF unavailable");
  }
  EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (context == nullptr) {
    fail("HKDF context failed");
  }
  char digestName[] = "SHA256";
  // OSSL_PARAM takes non-const pointers but only reads through them. An
  // empty salt or info is left out: RFC 5869 treats a missing salt as zeros,
  // which HMAC pads an empty key to anyway.
  OSSL_PARAM params[5];
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0);
  params[count++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(inputKeyMaterial.data()), inputKeyMaterial.size());
  if (!salt.empty()) {
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  if (!info.empty()) {
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
  }
  params[count] = OSSL_PARAM_construct_end();
  const int result = EVP_KDF_derive(context, out.data(), out.size(), params);
  EVP_KDF_CTX_free(context);
  if (result != 1) {
    fail("HKDF-SHA256 failed");
  }
}

void wipe(std::span<std::uint8_t> secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace tavrin::crypto
