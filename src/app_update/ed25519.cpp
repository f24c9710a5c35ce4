#include "app_update/ed25519.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <optional>

#include "types/result.hpp"

namespace ovix::app_update::ed25519 {

namespace {

struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// OpenSSL's integer calls fail only when memory runs out.
Bn number() {
  Bn n(BN_new());
  OVIX_ASSERT(n);
  return n;
}

Bn word(unsigned long w) {
  Bn n = number();
  OVIX_ASSERT(BN_set_word(n.get(), w) == 1);
  return n;
}

Bn little_endian(const std::uint8_t* bytes, int size) {
  Bn n = number();
  OVIX_ASSERT(BN_lebin2bn(bytes, size, n.get()) != nullptr);
  return n;
}

// The curve -x² + y² = 1 + d·x²·y² over the integers modulo p = 2^255 - 19, in affine
// coordinates. Its addition law is complete (d is not a square), so doubling and the neutral
// point need no cases of their own. Speed hardly matters: one check per update.
class Curve {
 public:
  struct Point {
    Bn x, y;
  };

  Curve() : ctx_(BN_CTX_new()) {
    OVIX_ASSERT(ctx_);
    p_ = number();
    OVIX_ASSERT(BN_set_bit(p_.get(), 255) == 1 && BN_sub_word(p_.get(), 19) == 1);
    order_ = number();
    BIGNUM* order = order_.get();
    OVIX_ASSERT(BN_dec2bn(&order, "27742317777372353535851937790883648493") != 0);
    OVIX_ASSERT(BN_set_bit(order_.get(), 252) == 1);
    d_ = mul(sub(word(0), word(121665)), inv(word(121666)));
    // sqrt(-1) = 2^((p-1)/4)
    sqrt_m1_ = power(word(2), shifted(sub_word(p_, 1), 2));
  }

  const BIGNUM* order() const { return order_.get(); }
  BN_CTX* ctx() const { return ctx_.get(); }

  // The point of a 32-byte encoding (y little-endian, the top bit the sign of x); none when the
  // bytes are not the canonical encoding of a point.
  std::optional<Point> decode(const std::uint8_t* bytes) {
    std::array<std::uint8_t, 32> b;
    std::copy(bytes, bytes + 32, b.begin());
    bool negative = (b[31] & 0x80) != 0;
    b[31] &= 0x7f;
    Bn y = little_endian(b.data(), 32);
    if (BN_cmp(y.get(), p_.get()) >= 0) return std::nullopt;
    Bn yy = mul(y, y);
    // x² = (y² - 1) / (d·y² + 1); the denominator is never 0 since -1/d is not a square.
    Bn w = mul(sub(yy, word(1)), inv(add(mul(d_, yy), word(1))));
    Bn x = power(w, shifted(add_word(p_, 3), 3));
    if (BN_cmp(mul(x, x).get(), w.get()) != 0) {
      x = mul(x, sqrt_m1_);
      if (BN_cmp(mul(x, x).get(), w.get()) != 0) return std::nullopt;
    }
    if (BN_is_zero(x.get()) && negative) return std::nullopt;
    if ((BN_is_odd(x.get()) != 0) != negative) x = sub(word(0), x);
    return Point{std::move(x), std::move(y)};
  }

  std::array<std::uint8_t, 32> encode(const Point& pt) {
    std::array<std::uint8_t, 32> out{};
    OVIX_ASSERT(BN_bn2lebinpad(pt.y.get(), out.data(), 32) == 32);
    if (BN_is_odd(pt.x.get())) out[31] |= 0x80;
    return out;
  }

  Point plus(const Point& a, const Point& b) {
    Bn xx = mul(a.x, b.x), yy = mul(a.y, b.y);
    Bn t = mul(d_, mul(xx, yy));
    Bn x_num = add(mul(a.x, b.y), mul(a.y, b.x));
    Bn y_num = add(yy, xx);
    Bn x_den = add(word(1), t), y_den = sub(word(1), t);
    Bn both = inv(mul(x_den, y_den));
    return {mul(x_num, mul(y_den, both)), mul(y_num, mul(x_den, both))};
  }

  Point negate(const Point& a) { return {sub(word(0), a.x), copy(a.y)}; }

  Point times(const BIGNUM* k, const Point& pt) {
    Point r{word(0), word(1)};
    for (int bit = BN_num_bits(k) - 1; bit >= 0; --bit) {
      r = plus(r, r);
      if (BN_is_bit_set(k, bit)) r = plus(r, pt);
    }
    return r;
  }

  // A point whose order divides the cofactor 8.
  bool small_order(const Point& pt) {
    Point r = times(word(8).get(), pt);
    return BN_is_zero(r.x.get()) && BN_is_one(r.y.get());
  }

  Point base() {
    // y = 4/5, x even.
    Bn y = mul(word(4), inv(word(5)));
    std::array<std::uint8_t, 32> enc{};
    OVIX_ASSERT(BN_bn2lebinpad(y.get(), enc.data(), 32) == 32);
    auto b = decode(enc.data());
    OVIX_ASSERT(b);
    return std::move(*b);
  }

 private:
  Bn copy(const Bn& a) {
    Bn r(BN_dup(a.get()));
    OVIX_ASSERT(r);
    return r;
  }
  Bn add(const Bn& a, const Bn& b) {
    Bn r = number();
    OVIX_ASSERT(BN_mod_add(r.get(), a.get(), b.get(), p_.get(), ctx_.get()) == 1);
    return r;
  }
  Bn sub(const Bn& a, const Bn& b) {
    Bn r = number();
    OVIX_ASSERT(BN_mod_sub(r.get(), a.get(), b.get(), p_.get(), ctx_.get()) == 1);
    return r;
  }
  Bn mul(const Bn& a, const Bn& b) {
    Bn r = number();
    OVIX_ASSERT(BN_mod_mul(r.get(), a.get(), b.get(), p_.get(), ctx_.get()) == 1);
    return r;
  }
  Bn power(const Bn& a, const Bn& e) {
    Bn r = number();
    OVIX_ASSERT(BN_mod_exp(r.get(), a.get(), e.get(), p_.get(), ctx_.get()) == 1);
    return r;
  }
  // a^(p-2): the inverse of a (0 stays 0, which the complete addition law never divides by).
  Bn inv(const Bn& a) { return power(a, sub_word(p_, 2)); }
  static Bn add_word(const Bn& a, unsigned long w) {
    Bn r(BN_dup(a.get()));
    OVIX_ASSERT(r && BN_add_word(r.get(), w) == 1);
    return r;
  }
  static Bn sub_word(const Bn& a, unsigned long w) {
    Bn r(BN_dup(a.get()));
    OVIX_ASSERT(r && BN_sub_word(r.get(), w) == 1);
    return r;
  }
  static Bn shifted(const Bn& a, int bits) {
    Bn r = number();
    OVIX_ASSERT(BN_rshift(r.get(), a.get(), bits) == 1);
    return r;
  }

  std::unique_ptr<BN_CTX, BnCtxFree> ctx_;
  Bn p_, order_, d_, sqrt_m1_;
};

// [S]B == R + [k]A, checked the usual way: R is compared with the encoding of [S]B - [k]A.
bool check(const PublicKey& key, const Signature& sig, const unsigned char (&hash)[64]) {
  Curve curve;
  Bn s = little_endian(sig.data() + 32, 32);
  if (BN_cmp(s.get(), curve.order()) >= 0) return false;
  auto a = curve.decode(key.data());
  if (!a || curve.small_order(*a)) return false;
  Bn k = little_endian(hash, 64);
  OVIX_ASSERT(BN_nnmod(k.get(), k.get(), curve.order(), curve.ctx()) == 1);
  auto r = curve.plus(curve.times(s.get(), curve.base()), curve.times(k.get(), curve.negate(*a)));
  auto encoded = curve.encode(r);
  if (CRYPTO_memcmp(encoded.data(), sig.data(), 32) != 0) return false;
  return !curve.small_order(r);
}

}  // namespace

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
