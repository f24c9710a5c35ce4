/*
 * Hashes and random values come from libcrypto as raw bytes, and to_hex spells them out as the
 * last step of both sha256_hex and uuid_v4. A libcrypto call that does not answer 1 goes to
 * OVIX_ASSERT, as no signature here has an error to return.
 */
#include "platform/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/result.hpp"

namespace ovix::crypto {

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  OVIX_ASSERT(EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) == 1);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > 0)
    OVIX_ASSERT(RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) == 1);
  return out;
}

std::string uuid_v4() {
  std::string b = random_bytes(16);
  // Keeps the low four bits and sets the high four to 4, the version: 0xAB becomes 0x4B. The next
  // line puts the variant, binary 10, in the top two bits: 0xFF becomes 0xBF.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string hex = to_hex(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

}  // namespace ovix::crypto
