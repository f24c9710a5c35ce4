/*
 * Decodes minisign keys and signatures from text and checks a package against them. The parsers
 * fix every length before copying bytes into the key and signature structures, so the checks can
 * work on whole arrays. A check runs in three steps: compare the key ids, verify the signature
 * over the content or its digest, then verify the global signature over the trusted comment. The
 * first failing step ends it, and an empty optional means that all three passed. Bytes in memory
 * go to OpenSSL in one call, while a file is read in blocks.
 */
#include "app_update/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "app_update/ed25519.hpp"
#include "app_update/texts.hpp"
#include "platform/text.hpp"

namespace ovix::app_update::minisign {

namespace {

using Kind = UpdateError::Kind;

// The space at the end belongs to the prefix; a comment line without it is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Gives -1 for "=" as well, so base64_decode has to deal with padding before it calls this.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Splits on "\n" (a "\r" before it is dropped); a final line break ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\n" is one line but "a\n\n" is two, so
  // an extra blank line at the end makes the parsers' exact line counts fail.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `bytes` must hold at least N bytes, as nothing is checked here; the parsers compare the decoded
// sizes first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// `sig` must point to 64 bytes. No digest is named to OpenSSL because Ed25519 does its own
// hashing, which is also why the message has to be passed in one call.
bool ed25519_verify(const PublicKey& key, const std::uint8_t* sig, const void* msg, std::size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, static_cast<const unsigned char*>(msg), len) == 1;
}

// BLAKE2b-512 of a stream; none when reading fails.
template <class Feed>
std::optional<std::string> blake2b512(Feed&& feed) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  // `feed` pushes its data through the callback it is given and returns false if reading or
  // hashing failed; a partial digest is never returned.
  bool ok = feed([&](const char* p, std::size_t n) { return EVP_DigestUpdate(ctx.get(), p, n) == 1; });
  if (!ok) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), len);
}

// Comparing ids needs no package data, so a signature made with another key is refused before
// anything is read or hashed.
std::optional<UpdateError> check_header(const PublicKey& key, const Signature& sig) {
  if (sig.key_id != key.key_id)
    return update_error(Kind::signature, "the signature was made with another key (key id mismatch)");
  return std::nullopt;
}

// The signed bytes are the 64 of the content signature followed by the comment without its prefix.
// This ties the comment to that one signature: a comment taken from another signature file does
// not verify.
std::optional<UpdateError> check_global(const PublicKey& key, const Signature& sig) {
  std::string signed_part(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_part += sig.trusted_comment;
  if (!ed25519_verify(key, sig.global_signature.data(), signed_part.data(), signed_part.size()))
    return update_error(Kind::signature, "the trusted comment's signature does not verify");
  return std::nullopt;
}

// `msg` is the content itself, or its 64-byte digest when the signature is prehashed.
std::optional<UpdateError> check_content(const PublicKey& key, const Signature& sig, const void* msg,
                                         std::size_t len) {
  if (!ed25519_verify(key, sig.signature.data(), msg, len))
    return update_error(Kind::signature, "the signature does not verify");
  return std::nullopt;
}

}  // namespace

// Each group of four characters carries three bytes. "TWE=" gives the values 19, 22, 4 and 0,
// joined to 0x4D6100; one pad drops the last byte and leaves "Ma". Empty text decodes to an empty
// string, not to none.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the last group. Anywhere else "=" goes on to
      // sextet and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[j] = sextet(c);
      if (v[j] < 0) return std::nullopt;
    }
    std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                      std::uint32_t(v[3]);
    out.push_back(char(n >> 16));
    if (pad < 2) out.push_back(char((n >> 8) & 0xff));
    if (pad < 1) out.push_back(char(n & 0xff));
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return fail("the public key is not a two-line minisign public key");
  auto raw = base64_decode(lines[1]);
  // 42 bytes are the algorithm (2), the key id (8) and the key (32), which fixes the offsets used
  // below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return fail("the public key is not an Ed25519 key");
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

// The text is not trimmed as a manifest's signature is, so even a line break at the end makes it
// fail.
Result<PublicKey> decode_public_key(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return fail("the public key is not Base64 text");
  return parse_public_key(*text);
}

Failed<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return update_error(Kind::signature, "the signature is not a minisign signature");
  auto raw = base64_decode(lines[1]);
  // 74 bytes are the algorithm (2), the key id (8) and the signature (64).
  if (!raw || raw->size() != 74) return update_error(Kind::signature, "the signature line is malformed");
  auto alg = raw->substr(0, 2);
  // The two algorithms differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (alg != "Ed" && alg != "ED")
    return update_error(Kind::signature, "the signature algorithm is not supported");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return update_error(Kind::signature, "the trusted comment's signature is malformed");
  Signature sig;
  sig.prehashed = alg == "ED";
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

Failed<Signature> decode_signature(std::string_view base64) {
  // Trimmed first because base64_decode refuses white space.
  auto text = base64_decode(text::trim(base64));
  if (!text) return update_error(Kind::signature_decode, "the signature is not Base64 text");
  if (!text::is_valid_utf8(*text))
    return update_error(Kind::signature_decode, "the signature is not UTF-8 text");
  return parse_signature(*text);
}

std::optional<UpdateError> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (auto e = check_header(key, sig)) return e;
  if (sig.prehashed) {
    auto digest = blake2b512([&](auto&& update) { return update(data.data(), data.size()); });
    if (!digest) return other_error(texts::kCannotRead, "cannot hash the update package");
    if (auto e = check_content(key, sig, digest->data(), digest->size())) return e;
  } else if (auto e = check_content(key, sig, data.data(), data.size())) {
    return e;
  }
  return check_global(key, sig);
}

// Follows the same steps as verify_bytes, but a read error gives a "cannot read" error and not a
// signature error, so a disk problem is not reported as a bad signature.
std::optional<UpdateError> verify_file(const PublicKey& key, const Signature& sig,
                                       const std::filesystem::path& file) {
  if (auto e = check_header(key, sig)) return e;
  std::ifstream in(file, std::ios::binary);
  if (!in) return other_error(texts::kCannotRead, "cannot read the downloaded package");
  // Both forms are checked as the file is read, a block at a time, so that a package of any size
  // costs the same little memory.
  auto read_blocks = [&in](auto&& update) {
    std::vector<char> buf(1 << 16);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      // The last read is usually short and sets the stream's fail state, yet its bytes still
      // count. A file of 150000 bytes arrives as 65536, 65536 and 18928; testing the stream before
      // using gcount would lose the last block.
      if (in.gcount() > 0 && !update(buf.data(), static_cast<std::size_t>(in.gcount()))) return false;
    }
    // Reaching the end also sets the fail bit, so only bad() tells a real read error from a normal
    // end.
    return !in.bad();
  };
  if (!sig.prehashed) {
    ed25519::StreamVerifier content(key.key, sig.signature);
    if (!read_blocks([&](const char* p, std::size_t n) {
          content.update(p, n);
          // A hashing failure is remembered inside the verifier and makes verify() return false,
          // so reading can go on here.
          return true;
        }))
      return other_error(texts::kCannotRead, "cannot read the downloaded package");
    if (!content.verify()) return update_error(Kind::signature, "the signature does not verify");
    return check_global(key, sig);
  }
  auto digest = blake2b512(read_blocks);
  if (!digest) return other_error(texts::kCannotRead, "cannot read the downloaded package");
  if (auto e = check_content(key, sig, digest->data(), digest->size())) return e;
  return check_global(key, sig);
}

}  // namespace ovix::app_update::minisign
