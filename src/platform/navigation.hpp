#pragma once
// Where a web view's pages may go, as every shell decides it: which links the desktop opens, what
// the booking-site window loads and hands to the default browser, and the origin its pages stay on.
// The shell's toolkit reads the URIs.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What the booking-site window does with a page that one of its frames is about to show, or with
// a page's request for a new window.
enum class SiteAction { show, refuse, open_outside };

struct SiteRequest {
  bool new_window = false;   // a new window asked for (a link's target, a script's pop-up)
  bool top_frame = false;    // the top frame's page
  bool same_origin = false;  // on the origin the window's pages stay on
  bool showable = false;     // a type the view shows, not sent as an attachment
  bool by_user = false;      // a user's click or key started it
  std::string origin;        // where it goes (for the log; empty when it has none)
};

// The window saves no file and sends the user's browser nowhere the user did not ask for: a page
// it cannot show is refused, or handed to the default browser when the user's own click on the top
// page led to it; a top-level page off the origin and a new window go to the default browser only
// when the user's own action asked for them. A refusal is logged with the origin only (a URL may
// carry the site's tokens).
SiteAction site_window_action(const SiteRequest& request);

// The navigations a web view let start lately, each with whether a user's click or key started it:
// the engine tells that with the navigation (and again with each of its redirects) but not with
// the page's response, which is judged by it. The newest note of a URI counts; URIs are compared
// without their fragment, and the oldest notes are forgotten.
class NavigationStarts {
 public:
  static constexpr std::size_t kKept = 64;

  void note(std::string_view uri, bool by_user);
  // False for a URI not noted (or forgotten).
  bool by_user(std::string_view uri) const;

 private:
  std::deque<std::pair<std::string, bool>> notes_;  // newest last
};

}  // namespace ovix::platform
