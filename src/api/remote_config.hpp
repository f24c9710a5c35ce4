#pragma once
// The remote client configuration: fetching it, the record the page shows, and the process's copy
// of the last one the live channel applied (what `get_remote_config` answers).
#include <mutex>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "api/records.hpp"
#include "types/records.hpp"

namespace ovix::api {

// GET "/api/app/config". The configuration only when the reply decodes with "ok" true and a
// configuration present; none for every other outcome (nothing is logged).
std::optional<ClientConfig> config(const Service& service, const std::string& token);

}  // namespace ovix::api

namespace ovix::remote_config {

// All four switches on, no maintenance, no disclaimer.
RemoteConfig default_config();

// The page's record: switches and maintenance copied, the disclaimer as received unless it is
// blank (then none).
RemoteConfig derive(const api::ClientConfig& config);

// The last configuration the live channel applied; set-up makes one. Never cleared, not even by
// a sign-out.
class LastApplied {
 public:
  // Stores `config` as the last applied one. True when it is the first stored or differs from the
  // one before. The live channel pushes the record (events::remote_config) when this says
  // changed, after it returns.
  bool store_if_changed(const RemoteConfig& config);

  // The last stored configuration, else the default.
  RemoteConfig current() const;

 private:
  mutable std::mutex mu_;
  std::optional<RemoteConfig> last_;
};

}  // namespace ovix::remote_config
