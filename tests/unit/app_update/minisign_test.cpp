// minisign verification against signatures made by the minisign tool: each refusal for its reason.
#include "app_update/minisign.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "app_update/ed25519.hpp"
#include "platform/crypto.hpp"
#include "support/fake_tools.hpp"
#include "system/system.hpp"

namespace ovix::app_update::minisign {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing key or signature shows up
// only when its text is parsed.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Needs the real tool at /usr/bin/minisign. GoogleTest builds a new fixture for each test, so
// keys, data and signatures are made afresh and nothing carries over.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      // -W leaves the secret key without a password, so neither this call nor the later signing
      // has to ask for one.
      auto out = system::run("/usr/bin/minisign",
                             {"-G", "-W", "-p", (tmp.path() / (std::string(name) + ".pub")).string(), "-s",
                              (tmp.path() / (std::string(name) + ".key")).string()});
      ASSERT_TRUE(out.success()) << out.stderr_text;
    }
    std::ofstream(tmp.path() / "data", std::ios::binary) << "the update package\n";
  }

  // Signs `data` with the named key and returns the signature text. Both forms go to the same
  // data.minisig, so a later call replaces the earlier signature; callers keep the returned text,
  // not the path. The checks here are EXPECT, since ASSERT cannot be used in a function that
  // returns a value.
  std::string sign(const char* key, bool legacy) {
    std::vector<std::string> args{"-S",
                                  "-s",
                                  (tmp.path() / (std::string(key) + ".key")).string(),
                                  "-m",
                                  (tmp.path() / "data").string(),
                                  "-t",
                                  "release 2.1.0"};
    if (legacy) args.push_back("-l");
    auto out = system::run("/usr/bin/minisign", args);
    EXPECT_TRUE(out.success()) << out.stderr_text;
    return read(tmp.path() / "data.minisig");
  }
  // Reads the public half that SetUp wrote; only "a" and "b" exist.
  PublicKey key(const char* name) {
    return *parse_public_key(read(tmp.path() / (std::string(name) + ".pub")));
  }

  test::TempDir tmp;
};

TEST_F(MinisignTest, BothFormsVerifyAndEachFaultIsCaught) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    auto sig = parse_signature(sign("a", legacy));
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "release 2.1.0");
    // The verify functions return an optional error, so an empty result, false here, means that
    // the signature holds. File and bytes are two ways in to the same check and must agree.
    EXPECT_FALSE(verify_file(key("a"), *sig, tmp.path() / "data"));
    EXPECT_FALSE(verify_bytes(key("a"), *sig, "the update package\n"));

    // ASSERT_TRUE leaves only this lambda when there is no error, so the dereferences below it are
    // guarded and the remaining refusals are still tried.
    auto expect_refused = [](std::optional<UpdateError> e, const char* text) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, UpdateError::Kind::signature);
      EXPECT_EQ(e->text, text);
    };
    expect_refused(verify_bytes(key("a"), *sig, "the update package!\n"), "the signature does not verify");
    // Both the key id and the key itself are wrong here. The text shows that the id is compared
    // first, which gives the user the more useful reason.
    expect_refused(verify_bytes(key("b"), *sig, "the update package\n"),
                   "the signature was made with another key (key id mismatch)");
    // Key b under the id of key a passes the id comparison, so only the signature arithmetic can
    // refuse it.
    PublicKey posing = key("b");
    posing.key_id = key("a").key_id;
    expect_refused(verify_bytes(posing, *sig, "the update package\n"), "the signature does not verify");
    // The signature over the data is still good. The refusal has to come from the second
    // signature, the one that covers the trusted comment.
    Signature comment = *sig;
    comment.trusted_comment = "release 9.9.9";
    expect_refused(verify_bytes(key("a"), comment, "the update package\n"),
                   "the trusted comment's signature does not verify");
  }
}

TEST_F(MinisignTest, MalformedTextIsRefused) {
  std::string good = sign("a", false);
  EXPECT_EQ(decode_signature("not base64!").error().kind, UpdateError::Kind::signature_decode);
  EXPECT_EQ(decode_signature("/w==").error().kind, UpdateError::Kind::signature_decode);  // 0xff: not UTF-8
  // The last "trusted" begins the third line, so the cut leaves the untrusted comment and the
  // first signature, with no trusted comment or signature over it.
  EXPECT_EQ(parse_signature(good.substr(0, good.rfind("trusted"))).error().kind,
            UpdateError::Kind::signature);
  std::string other_alg = good;
  // Start of the second line, the base64 text. Its second character holds the low two bits of the
  // first byte and the high four of the second: U is 010100 and X is 010111, so "ED" becomes "Et"
  // and the rest of the signature is untouched.
  auto l1 = other_alg.find('\n') + 1;
  other_alg[l1 + 1] = 'X';  // "RU…" is "ED"; change the algorithm bytes
  EXPECT_FALSE(parse_signature(other_alg));
  // The accepted spelling would be "QQ==". These lack padding, have too little or too much, go on
  // after it, or contain a space.
  for (const char* bad : {"QQ", "QQ=", "Q===", "QQ==QQ==", "QQ Q="}) EXPECT_FALSE(base64_decode(bad)) << bad;
  EXPECT_EQ(*base64_decode("aGk="), "hi");
  // Well-formed base64, but it decodes to the two bytes "Ed" alone, with no key id or key after
  // them.
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nRWQ=\n"));
}

// The streamed check against OpenSSL's own over whole messages: the same verdict for good
// signatures fed in pieces of any size and for every kind of damage.
TEST(Ed25519Stream, AgreesWithOpenSsl) {
  struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  };
  struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
  // The digest argument is null because Ed25519 does its own hashing and takes the message in one
  // call. A key that OpenSSL will not load counts as a refusal.
  auto openssl_verify = [](const ed25519::PublicKey& key, const ed25519::Signature& sig,
                           const std::string& msg) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    return EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                            reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  };
  // Feeds the message in random pieces of 1 to 1786 bytes (1 + 255 * 7), so piece borders fall
  // anywhere relative to the hash blocks. An empty message makes no update call at all.
  auto ours = [](const ed25519::PublicKey& key, const ed25519::Signature& sig, const std::string& msg) {
    ed25519::StreamVerifier v(key, sig);
    std::size_t at = 0;
    while (at < msg.size()) {
      std::size_t n = std::min<std::size_t>(msg.size() - at,
                                            1 + static_cast<unsigned char>(crypto::random_bytes(1)[0]) * 7);
      v.update(msg.data() + at, n);
      at += n;
    }
    return v.verify();
  };

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    ASSERT_TRUE(kctx && EVP_PKEY_keygen_init(kctx.get()) == 1 && EVP_PKEY_keygen(kctx.get(), &raw) == 1);
    Pkey pkey(raw);
    ed25519::PublicKey key;
    std::size_t key_len = key.size();
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &key_len), 1);
    // Round 0 signs the empty message; the others sign 1 to 3316 bytes (1 + 255 * 13).
    std::string msg = crypto::random_bytes(
        round == 0 ? 0 : 1 + static_cast<unsigned char>(crypto::random_bytes(1)[0]) * 13);
    ed25519::Signature sig;
    std::size_t sig_len = sig.size();
    std::unique_ptr<EVP_MD_CTX, CtxFree> sctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(sctx.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
    ASSERT_EQ(EVP_DigestSign(sctx.get(), sig.data(), &sig_len,
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()),
              1);
    EXPECT_TRUE(ours(key, sig, msg));

    // Takes its argument by value, so the original stays intact for the other cases. Bits count
    // from the lowest of each byte: bit 9 is mask 2 in byte 1.
    auto flip = [](auto bytes, std::size_t bit) {
      bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      return bytes;
    };
    // Draws one random byte, so the result is below 256 however large `bits` is. `bits` must not
    // be 0, which is why an empty message is replaced by "x" below.
    auto any_bit = [](std::size_t bits) {
      return static_cast<unsigned char>(crypto::random_bytes(1)[0]) % bits;
    };
    // Each case damages one input by one bit and keeps the others. R is the first 32 bytes of the
    // signature and S the last 32; the flips in S stop at bit 251 of it, leaving its top bits
    // alone.
    struct Case {
      const char* what;
      ed25519::PublicKey key;
      ed25519::Signature sig;
      std::string msg;
    } damaged[] = {
        {"message", key, sig,
         msg.empty() ? std::string("x") : flip(msg, any_bit(msg.size() * 8 < 256 ? msg.size() * 8 : 256))},
        {"R", key, flip(sig, any_bit(256)), msg},
        {"S", key, flip(sig, 256 + any_bit(252)), msg},
        {"key", flip(key, any_bit(256)), sig, msg},
    };
    for (const auto& c : damaged) {
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(ours(c.key, c.sig, c.msg));
      EXPECT_FALSE(openssl_verify(c.key, c.sig, c.msg));
    }
    // S + L is the same scalar, but not its canonical form.
    const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    ed25519::Signature high = sig;
    // Adds byte by byte from the lowest, as S is little-endian: 0x20 + 0xed gives 0x0d and carries
    // 1. Both numbers are below 2^253, so the sum fits in 32 bytes and no carry is left at the
    // end.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
      unsigned sum = high[32 + i] + order[i] + carry;
      high[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
    EXPECT_FALSE(ours(key, high, msg));
  }

  // Keys of small order are refused: for the neutral key, R = B and S = 1 fit [S]B == R + [k]A
  // for any message.
  ed25519::PublicKey neutral{1};
  ed25519::PublicKey two{};  // the point of order 2
  // Little-endian y = 2^255 - 20, which is -1 modulo the field prime 2^255 - 19.
  two.fill(0xff);
  two[0] = 0xec;
  two[31] = 0x7f;
  // R is the encoded base point, 0x58 followed by 0x66 bytes, and S is 1.
  ed25519::Signature base_one{};
  base_one.fill(0x66);
  base_one[0] = 0x58;
  std::fill(base_one.begin() + 32, base_one.end(), 0);
  base_one[32] = 1;
  EXPECT_FALSE(ours(neutral, base_one, "anything"));
  // For a key of order 2, [k]A vanishes when k is even, so the equation could hold for some
  // messages. The refusal must not depend on the message.
  EXPECT_FALSE(ours(two, base_one, "anything"));
}

}  // namespace
}  // namespace ovix::app_update::minisign
