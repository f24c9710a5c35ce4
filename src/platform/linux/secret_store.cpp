// The credential store on the Secret Service (libsecret): one item per service and account,
// in the default collection.
#include <libsecret/secret.h>

#include <mutex>

#include "platform/credential_store.hpp"

namespace ovix::platform {
namespace {

// Keeps each secret in the Secret Service under its service and account, through libsecret's
// blocking calls. The store's methods copy their string views into strings, build an attribute
// table that points at those copies, make one call and turn a GError into a failed Result. One
// mutex is held through the whole call, so operations on the store run one at a time.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    // Zeroed first: libsecret reads the attributes up to the first null name, here the third.
    SecretSchema x{};
    x.name = "ovix.Credential";
    x.flags = SECRET_SCHEMA_NONE;
    x.attributes[0].name = "service";
    x.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    x.attributes[1].name = "account";
    x.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return x;
  }();
  return &s;
}

// Attribute table for one entry; the strings must outlive it.
struct Attributes {
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    // The table has no free functions and copies nothing: it holds bare pointers, and the casts
    // only fit GLib's signature. The keys must match the schema's attribute names.
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

// Takes over the error and frees it, so the text is copied first and the caller must not use the
// error again.
std::string take_message(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::string> read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    std::string s(service), a(account);
    Attributes attrs(s, a);
    GError* error = nullptr;
    gchar* secret = secret_password_lookupv_sync(schema(), attrs.table, nullptr, &error);
    if (error) return fail(take_message(error, "secret service lookup failed"));
    // Null without an error means that no item matched.
    if (!secret) return fail("no such entry");
    // Copied before the free, which ends the life of libsecret's buffer.
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  Result<void> write(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    std::string s(service), a(account), value(secret);
    Attributes attrs(s, a);
    // The label is for people to read; lookups go by the attributes.
    std::string label = s + " " + a;
    GError* error = nullptr;
    gboolean ok = secret_password_storev_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value.c_str(), nullptr, &error);
    if (!ok || error) return fail(take_message(error, "secret service store failed"));
    return {};
  }

  Result<void> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    std::string s(service), a(account);
    Attributes attrs(s, a);
    GError* error = nullptr;
    gboolean removed = secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error) return fail(take_message(error, "secret service clear failed"));
    // FALSE without an error means that nothing matched, so removing an entry twice fails the
    // second time.
    if (!removed) return fail("no such entry");
    return {};
  }

 private:
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() {
  static std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace ovix::platform
