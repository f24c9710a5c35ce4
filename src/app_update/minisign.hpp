#pragma once
// minisign signatures (Ed25519), checked with OpenSSL; a file signed whole is checked as it is
// read (ed25519.hpp).
//
// Public key: "untrusted comment: …" then Base64 of "Ed" | key id (8) | Ed25519 key (32).
// Signature file: "untrusted comment: …", Base64 of algorithm (2) | key id (8) | signature (64),
// "trusted comment: …", Base64 of the global signature (64) over signature | trusted comment.
// Algorithm "Ed" signs the file itself, "ED" its BLAKE2b-512 digest.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_update/update_error.hpp"

namespace ovix::app_update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard Base64 (padding required, no white space); none when it is not.
std::optional<std::string> base64_decode(std::string_view text);

// The text of a public key file (two lines).
Result<PublicKey> parse_public_key(std::string_view text);
// The public key as the build configuration holds it: Base64 of the key file's text.
Result<PublicKey> decode_public_key(std::string_view base64);

// The text of a signature file (four lines). Failures are signature errors.
Failed<Signature> parse_signature(std::string_view text);
// A signature as the update manifest carries it: Base64 of the signature file's text.
// Base64 that does not decode, or decodes to something other than UTF-8 text, is a decoding error.
Failed<Signature> decode_signature(std::string_view base64);

// Checks the key id, the signature of the file's content (or digest) and the global signature
// of the trusted comment. Nothing in the file is interpreted before this succeeds.
std::optional<UpdateError> verify_file(const PublicKey& key, const Signature& sig,
                                       const std::filesystem::path& file);
// The same for bytes in memory.
std::optional<UpdateError> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data);

}  // namespace ovix::app_update::minisign
