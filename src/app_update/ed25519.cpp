#include "app_update/ed25519.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>

namespace ovix::app_update::ed25519 {

namespace {

using Bytes32 = std::array<unsigned char, 32>;

// S is canonical when reducing it modulo the group order leaves it unchanged.
bool canonical_scalar(const unsigned char* s) {
  unsigned char wide[64] = {};
  std::copy(s, s + 32, wide);
  Bytes32 reduced;
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide);
  return sodium_memcmp(reduced.data(), s, 32) == 0;
}

// [S]B == R + [k]A, checked the usual way: R is compared with the encoding of [S]B - [k]A.
// The products refuse a key that is not canonical, of small order or outside the prime-order
// group, and a zero scalar; any of these fails the signature.
bool check(const PublicKey& key, const Signature& sig, const unsigned char (&hash)[64]) {
  const unsigned char* r = sig.data();
  const unsigned char* s = sig.data() + 32;
  if (sodium_init() < 0 || !canonical_scalar(s)) return false;
  Bytes32 k, sb, ka, expected;
  crypto_core_ed25519_scalar_reduce(k.data(), hash);
  if (crypto_scalarmult_ed25519_noclamp(ka.data(), k.data(), key.data()) != 0) return false;
  if (crypto_scalarmult_ed25519_base_noclamp(sb.data(), s) != 0) return false;
  if (crypto_core_ed25519_sub(expected.data(), sb.data(), ka.data()) != 0) return false;
  if (sodium_memcmp(expected.data(), r, 32) != 0) return false;
  return crypto_core_ed25519_is_valid_point(r) == 1;  // not of small order
}

}  // namespace

// OpenSSL's SHA-512 is the faster of the two libraries' over a whole package.
struct StreamVerifier::Hash {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1;
  ~Hash() { EVP_MD_CTX_free(ctx); }
  void update(const void* data, std::size_t size) { ok = ok && EVP_DigestUpdate(ctx, data, size) == 1; }
};

StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), hash_(std::make_unique<Hash>()) {
  hash_->update(signature_.data(), 32);  // R
  hash_->update(key_.data(), key_.size());
}

StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(const void* data, std::size_t size) {
  hash_->update(data, size);
}

bool StreamVerifier::verify() {
  unsigned char hash[64];
  unsigned int len = 0;
  if (!hash_->ok || EVP_DigestFinal_ex(hash_->ctx, hash, &len) != 1 || len != sizeof hash) return false;
  hash_->ok = false;  // finished
  return check(key_, signature_, hash);
}

}  // namespace ovix::app_update::ed25519
