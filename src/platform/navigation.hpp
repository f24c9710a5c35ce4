#pragma once
// Where a web view's pages may go, as every shell decides it: which links the desktop opens, what
// the booking-site windows show, save, refuse and hand to the default browser, and the keys and
// buttons that go back and forward in them. The shell's toolkit reads the URIs and the input.
#include <cstddef>
#include <cstdint>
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

// What the engine says began a navigation.
enum class NavigationKind { link, form, history, reload, other };

// Who started a navigation: the engine tells it with the navigation and again with each of its
// redirects, but not with the page's answer, where the page is judged.
struct NavigationStart {
  bool by_user = false;  // a user's click or key
  // Shown in its window wherever it leads: a form the user submitted (its answer belongs to that
  // very request; asked again elsewhere it would be lost or posted twice), or the first page of a
  // window the user asked for.
  bool stays = false;
  bool history = false;  // back or forward, to a page the window has shown
};
NavigationStart navigation_start(NavigationKind kind, bool user_gesture);

// What a booking-site window does with a page that one of its frames is about to show, or with a
// page's request for a new window.
enum class SiteAction {
  show,          // for a new window: in a new window of the same kind
  save,          // a file: the user chooses where, or nothing is written
  refuse,        // logged, with the origin only
  open_outside,  // the default browser
};

struct SiteRequest {
  bool new_window = false;  // a new window asked for (a link's target, a script's pop-up)
  bool top_frame = false;   // the top frame's page
  // On the site's origin, or on that of the page off the site the window shows (see `away`).
  bool same_origin = false;
  // The window shows a page off the site that the user went to (a payment gateway's, after the
  // user's form): the user's own steps from there stay in the window.
  bool away = false;
  bool showable = false;  // a type the view shows, not sent as an attachment
  NavigationStart start;
  std::string origin;  // where it goes (for the log; empty when it has none)
};

// The window shows the site and the pages the user goes to from it by a form, opens the user's new
// windows of the site here, saves a file the user asked for where the user chooses, and sends the
// user's browser nowhere the user did not ask for: a top-level page off the site and a new window
// elsewhere go to the default browser only when the user's own action asked for them. A refusal is
// logged with the origin only (a URL may carry the site's tokens).
SiteAction site_window_action(const SiteRequest& request);

// The navigations a web view let start lately, each with how it started. The newest note of a URI
// counts; URIs are compared without their fragment, and the oldest notes are forgotten.
class NavigationStarts {
 public:
  static constexpr std::size_t kKept = 64;

  void note(std::string_view uri, NavigationStart start);
  // Nobody's for a URI not noted (or forgotten).
  NavigationStart find(std::string_view uri) const;

 private:
  std::deque<std::pair<std::string, NavigationStart>> notes_;  // newest last
};

// The URL that gives `uri` its origin: a blob: URL's own (what follows "blob:"), else `uri`.
std::string_view origin_url(std::string_view uri);

// A page one of a web view's frames is about to show, as the engine reports it.
struct FramePage {
  std::string_view uri;
  std::optional<std::string> origin;  // that of uri, when it has one
  bool top_frame = false;
  bool showable = false;  // a type the view shows, not sent as an attachment
  // A document the engine's own viewer draws (a PDF): the viewer's save is this page's.
  bool in_viewer = false;
};

// One booking-site window's pages: the site's origin, the page it was opened on, the navigations
// under way and where its top page is now. The shell reads what the engine reports and does what
// this answers.
class SitePages {
 public:
  // `site_origin` is the site's; the window opens on `first`, which counts as started by `start`
  // (opening the window, or a new window, is the user's own request), with its redirects.
  SitePages(std::string site_origin, std::string_view first, NavigationStart start);

  // A navigation the view is about to start, or one of its redirects.
  void navigation(std::string_view uri, NavigationKind kind, bool user_gesture, bool redirect);
  // A frame's page about to be shown. A file saved from the top frame is downloaded, and asks the
  // user once the engine wants to know where (download()).
  SiteAction response(const FramePage& page);
  // A download about to ask the user where to save it: `origin` that of origin_url(uri), and
  // `from_viewer` for the engine's own document viewer's save. Saved for a file of the top frame
  // that response() let download, and for what a click or key of the user started on the site's
  // origin (or the away page's), or in the viewer of the top page; anything else (a frame of
  // another origin, a timer, a page's load, a retry) is refused and logged with its origin.
  SiteAction download(std::string_view uri, const std::optional<std::string>& origin, bool from_viewer);
  // A page's request for a new window at `origin`; `show` opens one of the same kind, whose pages
  // start with new_window_start().
  SiteAction new_window(const std::optional<std::string>& origin, NavigationKind kind,
                        bool user_gesture) const;
  static NavigationStart new_window_start() { return {.by_user = true, .stays = true}; }

  const std::string& site_origin() const { return site_; }

 private:
  // A request to `origin`, as far as where the window's top page is tells.
  SiteRequest request_to(const std::optional<std::string>& origin) const;

  std::string site_;
  std::optional<std::string> away_;    // the origin of the top page when it is off the site
  bool top_in_viewer_ = false;         // the top page is a document the engine's viewer draws
  std::optional<std::string> saving_;  // the top frame's file that response() let download
  // The first page until its answer, and how it started; its redirects start the same way.
  std::string opening_;
  NavigationStart opening_start_;
  NavigationStarts starts_;
};

// One browser page and one file chooser for one action of the user: the desktop gets a page, and
// the user a chooser, only for a press of a button or key (or the opening of a site window) that
// has not had one yet, so that a page's fallback for a pop-up that went to the browser does not
// open a second one, nor a page's script a second chooser.
class HandOvers {
 public:
  void input() { ++inputs_; }
  // `action`, unless it hands a page to the browser (open_outside) or opens a file chooser (save)
  // for an input that has done so already: then refused (and logged with `origin`).
  SiteAction pass(SiteAction action, std::string_view origin);

 private:
  std::uint64_t inputs_ = 0;
  std::optional<std::uint64_t> handed_at_;
  std::optional<std::uint64_t> asked_at_;
};

// The name a file from a site window is offered under in the file chooser: the engine's suggestion
// without its folder part (after either slash) and leading dots ("download" when none is left),
// shortened to the `max_bytes` a name may have in the folder at a whole UTF-8 character, its
// extension kept.
std::string save_name(std::string_view suggested, std::size_t max_bytes);

// Back and forward in a site window, as in a browser.
enum class HistoryStep { none, back, forward };
enum class ArrowKey { left, right, other };
// Alt+Left and Alt+Right, with no other modifier.
HistoryStep history_step(ArrowKey key, bool alt, bool other_modifiers);
// The pointer's back and forward buttons (8 and 9, as X numbers them).
HistoryStep history_step(unsigned button);

}  // namespace ovix::platform
