// minisign verification against signatures made by the minisign tool: each refusal for its reason.
#include "app_update/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.hpp"
#include "support/fake_tools.hpp"

namespace ovix::app_update::minisign {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      auto out = process::run("/usr/bin/minisign",
                              {"-G", "-W", "-p", (tmp.path() / (std::string(name) + ".pub")).string(), "-s",
                               (tmp.path() / (std::string(name) + ".key")).string()});
      ASSERT_TRUE(out.success()) << out.err;
    }
    std::ofstream(tmp.path() / "data", std::ios::binary) << "the update package\n";
  }

  std::string sign(const char* key, bool legacy) {
    std::vector<std::string> args{"-S",
                                  "-s",
                                  (tmp.path() / (std::string(key) + ".key")).string(),
                                  "-m",
                                  (tmp.path() / "data").string(),
                                  "-t",
                                  "release 2.1.0"};
    if (legacy) args.push_back("-l");
    auto out = process::run("/usr/bin/minisign", args);
    EXPECT_TRUE(out.success()) << out.err;
    return read(tmp.path() / "data.minisig");
  }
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
    EXPECT_FALSE(verify_file(key("a"), *sig, tmp.path() / "data"));
    EXPECT_FALSE(verify_bytes(key("a"), *sig, "the update package\n"));

    auto expect_refused = [](std::optional<UpdateError> e, const char* text) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, UpdateError::Kind::signature);
      EXPECT_EQ(e->text, text);
    };
    expect_refused(verify_bytes(key("a"), *sig, "the update package!\n"), "the signature does not verify");
    expect_refused(verify_bytes(key("b"), *sig, "the update package\n"),
                   "the signature was made with another key (key id mismatch)");
    PublicKey posing = key("b");
    posing.key_id = key("a").key_id;
    expect_refused(verify_bytes(posing, *sig, "the update package\n"), "the signature does not verify");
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
  EXPECT_EQ(parse_signature(good.substr(0, good.rfind("trusted"))).error().kind,
            UpdateError::Kind::signature);
  std::string other_alg = good;
  auto l1 = other_alg.find('\n') + 1;
  other_alg[l1 + 1] = 'X';  // "RU…" is "ED"; change the algorithm bytes
  EXPECT_FALSE(parse_signature(other_alg));
  for (const char* bad : {"QQ", "QQ=", "Q===", "QQ==QQ==", "QQ Q="}) EXPECT_FALSE(base64_decode(bad)) << bad;
  EXPECT_EQ(*base64_decode("aGk="), "hi");
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nRWQ=\n"));
}

}  // namespace
}  // namespace ovix::app_update::minisign
