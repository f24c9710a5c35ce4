#pragma once
// A certificate authority made at test time, and a server certificate it signed for
// 127.0.0.1, ::1 and localhost. Files live in a temporary folder for the life of the process.
#include <filesystem>
#include <memory>

namespace ovix::test {

class TestCa {
 public:
  // The process's shared CA (made on first use).
  static const TestCa& shared();
  // A fresh, unrelated CA (to show that an untrusted certificate is refused).
  static std::unique_ptr<TestCa> create();

  std::filesystem::path ca_cert;      // PEM: what clients trust
  std::filesystem::path server_cert;  // PEM: leaf signed by this CA
  std::filesystem::path server_key;   // PEM: the leaf's private key
};

// Points SSL_CERT_FILE at the shared CA, so every HTTP client of the process trusts it, and keeps
// loopback requests away from any proxy named in the environment.
void trust_test_ca();

}  // namespace ovix::test
