#pragma once
// SHA-256 and random values (OpenSSL libcrypto).
#include <cstddef>
#include <string>
#include <string_view>

namespace ovix::crypto {

// The SHA-256 digest of `data` as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view data);

// `count` cryptographically random bytes. A failing random source is a broken invariant.
std::string random_bytes(std::size_t count);

// A random version-4 UUID, hyphenated, lowercase (36 characters).
std::string uuid_v4();

// Lowercase hexadecimal form of arbitrary bytes.
std::string to_hex(std::string_view bytes);

}  // namespace ovix::crypto
