/*
 * Builds X.509 certificates with OpenSSL at run time: a self-signed root on a P-256 key, and
 * server certificates signed by that root or by themselves, stored as PEM files in temporary
 * folders. create() makes a root with a good leaf, while with_leaf() reads an existing root back
 * from its files and signs another leaf into a new folder. The folders are entered in one
 * process-wide list and removed at exit.
 */
#include "test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ovix::test {
namespace {

[[noreturn]] void die(const char* what) {
  throw std::runtime_error(std::string("test CA: ") + what);
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) die("key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names the certificates from which computed values come: "hash" takes the subject's
  // public key, "keyid" the issuer's key identifier. The public key must therefore be set before
  // extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("bad extension");
  // X509_add_ext appends a copy (-1 is the end), so ext still belongs to this function.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// What a server certificate says of itself; the CA's own ignores it.
struct LeafSpec {
  // Starting an hour back keeps a new certificate valid for a clock that runs slightly behind.
  long not_before = -3600;  // seconds from now
  long not_after = 7L * 24 * 3600;
  const char* common_name = "127.0.0.1";
  const char* alt_names = "IP:127.0.0.1,IP:::1,DNS:localhost";
};

// Each refused kind departs from the good one in a single respect, so a refusal has one cause.
// self_signed keeps the good values because its difference is the signer, which write_leaf
// chooses.
LeafSpec spec_of(TestCa::Leaf kind) {
  LeafSpec s;
  switch (kind) {
    case TestCa::Leaf::expired:
      // Valid from three days ago until one day ago: the period itself is well formed, only over.
      s.not_before = -3L * 24 * 3600;
      s.not_after = -24L * 3600;
      break;
    case TestCa::Leaf::not_yet_valid:
      s.not_before = 24L * 3600;
      s.not_after = 3L * 24 * 3600;
      break;
    case TestCa::Leaf::wrong_host:
      s.common_name = "other.example";
      s.alt_names = "DNS:other.example";
      break;
    case TestCa::Leaf::good:
    case TestCa::Leaf::self_signed:
      break;
  }
  return s;
}

// A CA certificate when `issuer` is null and `leaf` is too, else a server certificate signed by
// `issuer` (by its own key when `issuer` is null).
X509* new_cert(EVP_PKEY* key, long serial, X509* issuer, EVP_PKEY* issuer_key, const LeafSpec* leaf) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), leaf ? leaf->not_before : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), leaf ? leaf->not_after : 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  const char* common_name = leaf ? leaf->common_name : "ovix test CA";
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ovix tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  // The name is copied here, so its entries must be complete by now. Without an issuer the subject
  // serves as issuer too, which makes the certificate self-issued.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (!leaf) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert, signer, NID_subject_alt_name, leaf->alt_names);
    // This copies the key identifier that the CA certificate carries; a self-signed leaf is given
    // none to point to.
    if (issuer) add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
  // The signature covers everything set above, so it comes last: a later change would invalidate
  // it.
  if (X509_sign(cert, issuer ? issuer_key : key, EVP_sha256()) == 0) die("signing failed");
  return cert;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || PEM_write_X509(f, cert) != 1) die("cannot write certificate");
  std::fclose(f);
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) die("cannot write key");
  std::fclose(f);
}

std::filesystem::path make_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-test-ca-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) die("cannot make a temporary folder");
  return tmpl;
}

// Removes the folders of every CA made in this process at exit.
struct Cleanup {
  std::mutex mu;
  std::vector<std::filesystem::path> dirs;
  ~Cleanup() {
    // The error code keeps remove_all from throwing out of a destructor; one folder that cannot be
    // removed does not stop the rest.
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};
Cleanup& cleanup() {
  // Built on first use and destroyed at normal exit. A forked child that leaves through _exit does
  // not run this destructor, so it cannot delete the folders its parent still uses.
  static Cleanup c;
  return c;
}

std::filesystem::path new_dir() {
  auto dir = make_dir();
  std::lock_guard lock(cleanup().mu);
  cleanup().dirs.push_back(dir);
  return dir;
}

// Writes a server certificate of `kind` signed by `ca` (or by itself) into `out`'s folder.
void write_leaf(TestCa& out, const std::filesystem::path& dir, TestCa::Leaf kind, X509* ca,
                EVP_PKEY* ca_key) {
  // Serial 1 is the root's own. The counter is shared by the whole process because several TestCa
  // objects can sign with the same root, and an issuer's serials must not repeat.
  static std::atomic<long> serial{2};
  const LeafSpec spec = spec_of(kind);
  EVP_PKEY* leaf_key = new_key();
  const bool self = kind == TestCa::Leaf::self_signed;
  X509* leaf = new_cert(leaf_key, serial++, self ? nullptr : ca, self ? nullptr : ca_key, &spec);
  out.server_cert = dir / "server.pem";
  out.server_key = dir / "server-key.pem";
  write_cert(out.server_cert, leaf);
  write_key(out.server_key, leaf_key);
  X509_free(leaf);
  EVP_PKEY_free(leaf_key);
}

}  // namespace

std::unique_ptr<TestCa> TestCa::create() {
  auto dir = new_dir();
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, 1, nullptr, nullptr, nullptr);
  auto out = std::make_unique<TestCa>();
  out->ca_cert = dir / "ca.pem";
  out->ca_key = dir / "ca-key.pem";
  write_cert(out->ca_cert, ca);
  write_key(out->ca_key, ca_key);
  write_leaf(*out, dir, Leaf::good, ca, ca_key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
  return out;
}

std::unique_ptr<TestCa> TestCa::with_leaf(Leaf kind) const {
  // The object keeps paths, not OpenSSL handles, so the root is parsed again for each call.
  FILE* f = std::fopen(ca_cert.c_str(), "r");
  X509* ca = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  f = std::fopen(ca_key.c_str(), "r");
  EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  if (!ca || !key) die("cannot read the CA");
  auto out = std::make_unique<TestCa>();
  out->ca_cert = ca_cert;
  out->ca_key = ca_key;
  // A new folder is needed because the leaf's file names are fixed: in the old one, server.pem
  // would replace the certificate this object still refers to.
  write_leaf(*out, new_dir(), kind, ca, key);
  X509_free(ca);
  EVP_PKEY_free(key);
  return out;
}

const TestCa& TestCa::shared() {
  // Initialisation of a local static is thread-safe, and if create() throws, the next call tries
  // again.
  static std::unique_ptr<TestCa> ca = create();
  return *ca;
}

// setenv changes the environment of the whole process, so call this before other threads read it;
// children started later inherit both spellings.
std::string trust_test_ca() {
  // Loopback traffic never goes through a proxy the environment may name.
  ::setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
  return TestCa::shared().ca_cert.string();
}

}  // namespace ovix::test
