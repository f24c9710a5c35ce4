#pragma once
// The platform credential store: secrets addressed by a service name and an account name.
// Every call reports success or failure; reading or removing an entry that does not exist fails.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ovix::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::string> read(std::string_view service, std::string_view account) = 0;
  virtual Result<void> write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
};

// The system's store (the Secret Service through libsecret on Linux). Shared, thread-safe.
std::shared_ptr<CredentialStore> system_credential_store();

}  // namespace ovix::platform
