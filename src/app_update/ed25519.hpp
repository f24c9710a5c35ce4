#pragma once
// Ed25519 verification of a message that arrives in pieces.
//
// The signature's hash is SHA-512(R | public key | message), so the message is read once and
// never held; the equation on the curve is checked once it has all arrived, with libsodium's
// point arithmetic. OpenSSL verifies Ed25519 only over a message held whole: read into memory or
// mapped, the whole package becomes resident.
//
// As strict as minisign's own library: S must be below the group order, the key and R must be
// canonical points of more than small order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovix::app_update::ed25519 {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

class StreamVerifier {
 public:
  StreamVerifier(const PublicKey& key, const Signature& signature);
  ~StreamVerifier();
  StreamVerifier(const StreamVerifier&) = delete;
  StreamVerifier& operator=(const StreamVerifier&) = delete;

  // The next piece of the message.
  void update(const void* data, std::size_t size);
  // Whether the signature verifies over all the pieces given. Call once.
  bool verify();

 private:
  struct Hash;
  PublicKey key_;
  Signature signature_;
  std::unique_ptr<Hash> hash_;
};

}  // namespace ovix::app_update::ed25519
