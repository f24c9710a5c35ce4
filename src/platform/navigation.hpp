#pragma once
// Where a web view's pages may go, as every shell decides it: which links the desktop opens, what
// the booking-site window loads, and the origin its pages stay on. The shell's toolkit reads the URIs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace ovix::platform {

// http or https (a scheme in lower case).
bool is_web(std::string_view scheme);
// Links handed to the desktop go out for these schemes only: http(s), and with `web_only` false also
// mailto and tel.
bool opens_outside(std::string_view scheme, bool web_only);
// A link as the desktop gets it: a mailto: link with its addresses and its subject, body, cc and bcc
// fields only (in their order, as written), never a field that attaches a file or sets another
// header, and without a fragment; any other link as it is.
std::string desktop_link(std::string_view uri);
// Top-level navigations of the booking-site window that are not refused outright: web pages (whose
// origin its response check then looks at) and the engine's own about:, data: and blob: pages.
bool site_window_may_load(std::string_view scheme);

// "scheme://host[:port]" of a URI's parts: scheme and host in lower case, the port left out when it
// is the scheme's default or none (0 or less).
std::string web_origin(std::string_view scheme, std::string_view host, int port);

// The origin of an absolute URI with a host (web_origin of its parts), as the toolkit reads it.
using OriginOf = std::function<std::optional<std::string>(const std::string& uri)>;
// The origin a booking-site window's top-level pages stay on (the first page's own when none is
// asked), or why the window does not open with `options`. `scheme` is that of options.url.
Result<std::string> site_window_origin(const SiteWindowOptions& options, std::string_view scheme,
                                       const OriginOf& origin_of);

}  // namespace ovix::platform
