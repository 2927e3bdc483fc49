// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/lounge_key.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace tarvik::net {

std::shared_ptr<const LoungeKey> LoungeKey::derive(std::string_view password, const Guid& instance, int cost_log2) {
  std::shared_ptr<LoungeKey> key(new LoungeKey);
  key->instance_ = instance;
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  EVP_KDF_free(kdf);
  if (!ctx) return nullptr;
  // scrypt's N as a power of two: cost_log2 15 gives n = 32768, and with r 8 scrypt then needs
  // about 128·N·r = 32 MiB.
  std::uint64_t n = std::uint64_t{1} << cost_log2;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
  char none = 0;  // an empty password still needs somewhere to point
  // A copy of the instance, because the parameter wants a non-const pointer to the salt.
  Guid salt = instance;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                        password.empty() ? &none : const_cast<char*>(password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end(),
  };
  // Fills the key's own array in place; any failure (no scrypt, no context, a failed derive)
  // yields nullptr, never a partial key.
  int ok = EVP_KDF_derive(ctx, key->bytes_.data(), key->bytes_.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) return nullptr;
  return key;
}

// OPENSSL_cleanse writes in a way the compiler may not remove, so the key bytes are zeroed even
// here, at the end of the object's life; a derive that fails mid-way is cleansed the same way when
// its shared_ptr drops.
LoungeKey::~LoungeKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// Wipes the whole current contents, then empties the string, so its size is zero afterwards.
void wipe(std::string& secret) {
  wipe(secret.data(), secret.size());
  secret.clear();
}

void wipe(void* secret, std::size_t size) {
  if (size > 0) OPENSSL_cleanse(secret, size);
}

// SHA-256 of the token into a zero-initialised digest; only the digest is kept, never the token.
wire::Digest token_verifier(const wire::Token& token) {
  wire::Digest d{};
  unsigned int size = 0;
  EVP_Digest(token.data(), token.size(), d.data(), &size, EVP_sha256(), nullptr);
  return d;
}

}  // namespace tarvik::net
