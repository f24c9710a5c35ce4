#include "platform/navigation.hpp"

#include <algorithm>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace ovix::platform {

namespace {

std::string_view without_fragment(std::string_view uri) {
  return uri.substr(0, uri.find('#'));
}

SiteAction refused(const SiteRequest& r, std::string_view what) {
  OVIX_LOG(warn, "ovix::shell",
           "[OVIX] booking site: refused " + std::string(what) + " (" +
               (r.origin.empty() ? std::string("no origin") : r.origin) + ")");
  return SiteAction::refuse;
}

// The fields of a mailto: link that only start a message (names in any case).
bool is_message_field(std::string_view field) {
  const std::string name = text::lower_ascii(field.substr(0, field.find('=')));
  return field.find('=') != std::string_view::npos &&
         (name == "subject" || name == "body" || name == "cc" || name == "bcc");
}

}  // namespace

std::string desktop_link(std::string_view uri) {
  constexpr std::string_view kMailto = "mailto:";
  if (text::lower_ascii(uri.substr(0, kMailto.size())) != kMailto) return std::string(uri);
  uri = without_fragment(uri);
  const std::size_t query = uri.find('?');
  std::string out(uri.substr(0, query));
  if (query == std::string_view::npos) return out;
  char separator = '?';
  std::string_view rest = uri.substr(query + 1);
  for (;;) {
    const std::size_t end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    if (is_message_field(field)) {
      out += separator;
      out += field;
      separator = '&';
    }
    if (end == std::string_view::npos) return out;
    rest.remove_prefix(end + 1);
  }
}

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
  std::string s = text::lower_ascii(scheme);
  std::string out = s + "://" + text::lower_ascii(host);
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

SiteAction site_window_action(const SiteRequest& r) {
  if (r.new_window)
    return r.by_user ? SiteAction::open_outside : refused(r, "a new window that no click or key asked for");
  if (!r.showable) return r.top_frame && r.by_user ? SiteAction::open_outside : refused(r, "a file to save");
  if (r.top_frame && !r.same_origin)
    return r.by_user ? SiteAction::open_outside
                     : refused(r, "a page off the site that no click or key led to");
  return SiteAction::show;
}

void NavigationStarts::note(std::string_view uri, bool by_user) {
  if (notes_.size() == kKept) notes_.pop_front();
  notes_.emplace_back(std::string(without_fragment(uri)), by_user);
}

bool NavigationStarts::by_user(std::string_view uri) const {
  auto key = without_fragment(uri);
  auto it = std::find_if(notes_.rbegin(), notes_.rend(), [&](const auto& n) { return n.first == key; });
  return it != notes_.rend() && it->second;
}

}  // namespace ovix::platform
