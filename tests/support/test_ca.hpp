#pragma once
// A certificate authority made at test time, and a server certificate it signed for
// 127.0.0.1, ::1 and localhost. Files live in a temporary folder for the life of the process.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovix::test {

class TestCa {
 public:
  // Server certificates a client must refuse, and the good one.
  enum class Leaf {
    good,
    expired,        // valid until yesterday
    not_yet_valid,  // valid from tomorrow
    wrong_host,     // for another host name only
    self_signed,    // signed by its own key, not by the CA
  };

  // The process's shared CA (made on first use).
  static const TestCa& shared();
  // A fresh, unrelated CA (to show that an untrusted certificate is refused).
  static std::unique_ptr<TestCa> create();
  // The same CA (same ca_cert) with a server certificate of this kind for 127.0.0.1.
  std::unique_ptr<TestCa> with_leaf(Leaf kind) const;

  std::filesystem::path ca_cert;      // PEM: what clients trust
  std::filesystem::path ca_key;       // PEM: the CA's private key
  std::filesystem::path server_cert;  // PEM: leaf signed by this CA
  std::filesystem::path server_key;   // PEM: the leaf's private key
};

// Keeps loopback requests away from any proxy named in the environment, and answers the shared
// CA's file: the trust store to hand to the code under test (as SSL_CERT_FILE in its settings).
std::string trust_test_ca();

// Each certificate a client must refuse, with the text the user reads for it.
inline const std::vector<std::pair<TestCa::Leaf, std::string>>& refused_certificate_texts() {
  using Leaf = TestCa::Leaf;
  static const std::vector<std::pair<Leaf, std::string>> texts = {
      {Leaf::expired, "服务器证书未通过校验（已过期），已停止连接。"},
      {Leaf::not_yet_valid, "服务器证书未通过校验（尚未生效），已停止连接。"},
      {Leaf::wrong_host, "服务器证书未通过校验（与服务器地址不符），已停止连接。"},
      {Leaf::self_signed, "服务器证书未通过校验（不受信任），已停止连接。"},
  };
  return texts;
}

}  // namespace ovix::test
