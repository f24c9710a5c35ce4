/*
 * Serves lookups in the in-memory asset table through an ordered series of fallbacks, and rebuilds
 * the policy text so that its script directive also lists the given hashes.
 */
#include "platform/page_assets.hpp"

namespace ovix::platform {

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out;
  bool had_script_src = false;
  std::size_t pos = 0;
  while (pos <= policy.size()) {
    std::size_t end = policy.find(';', pos);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = policy.substr(pos, end - pos);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (!d.empty()) {
      if (!out.empty()) out += "; ";
      out += d;
      // The space in the prefix keeps longer names such as "script-src-elem" from matching. With
      // hash H, "a;; script-src b" becomes "a; script-src b H".
      if (d == "script-src" || d.starts_with("script-src ")) {
        had_script_src = true;
        for (const auto& h : hashes) out += " " + h;
      }
    }
    // At the last directive this gives size + 1, which ends the loop.
    pos = end + 1;
  }
  if (!had_script_src && !hashes.empty()) {
    if (!out.empty()) out += "; ";
    out += "script-src 'self'";
    for (const auto& h : hashes) out += " " + h;
  }
  return out;
}

const Asset* PageAssets::find(std::string_view key) const {
  for (const auto& a : assets_)
    if (a.key == key) return &a;
  return nullptr;
}

const Asset* PageAssets::resolve(std::string_view path) const {
  std::string key(path);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (key.empty() || key == "/") key = "/index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html". The result
  // points into assets_.
  if (const Asset* a = find(key)) return a;
  if (const Asset* a = find(key + ".html")) return a;
  if (const Asset* a = find(key + "/index.html")) return a;
  return find("/index.html");
}

}  // namespace ovix::platform
