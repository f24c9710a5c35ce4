#pragma once
// The embedded page as our scheme serves it: lookup with the fallbacks, and the policy header.
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace ovix::platform {

// The policy with the script hashes added to "script-src" ('self' stays in it).
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

class PageAssets {
 public:
  PageAssets(std::vector<Asset> assets, std::string policy)
      : assets_(std::move(assets)), policy_(std::move(policy)) {}

  // `path` is the percent-decoded request path. The root or an empty path is the page; a path that
  // matches nothing is retried with ".html" and "/index.html", then answered with the page.
  // Only table keys are ever looked at; nothing reaches the file system. nullptr: no page at all.
  const Asset* resolve(std::string_view path) const;
  const Asset* find(std::string_view key) const;
  // Whether the asset gets the policy header.
  static bool is_html(const Asset& asset) { return asset.key.ends_with(".html"); }
  const std::string& policy() const { return policy_; }

 private:
  std::vector<Asset> assets_;
  std::string policy_;
};

}  // namespace ovix::platform
