#include "platform/navigation.hpp"

#include "platform/text.hpp"

namespace ovix::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_web(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool opens_outside(std::string_view scheme, bool web_only) {
  return is_web(scheme) || (!web_only && (scheme == "mailto" || scheme == "tel"));
}

bool site_window_may_load(std::string_view scheme) {
  return is_web(scheme) || scheme == "about" || scheme == "data" || scheme == "blob";
}

std::string web_origin(std::string_view scheme, std::string_view host, int port) {
  std::string s = lower(scheme);
  std::string out = s + "://" + lower(host);
  bool default_port = (s == "http" && port == 80) || (s == "https" && port == 443);
  if (port > 0 && !default_port) out += ":" + std::to_string(port);
  return out;
}

Result<std::string> site_window_origin(const SiteWindowOptions& options, std::string_view scheme,
                                       const OriginOf& origin_of) {
  if (options.label.empty() || options.label == "main") return fail("invalid window label");
  auto origin = origin_of(options.url);
  if (!is_web(scheme) || !origin) return fail("invalid url: " + options.url);
  auto allowed = options.allowed_origin.empty() ? origin : origin_of(options.allowed_origin);
  if (!allowed || *allowed != *origin) return fail("the page is not on the allowed origin");
  if (!text::is_valid_utf8(options.init_script) || !text::is_valid_utf8(options.title))
    return fail("invalid window options");
  return *allowed;
}

}  // namespace ovix::platform
