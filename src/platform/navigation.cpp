/*
 * Decides what becomes of links, pages, new windows and downloads, working on strings and flags
 * alone. SitePages notes each navigation as it starts, looks the note up when the page's answer or
 * a download arrives, and turns both into a SiteRequest that site_window_action() judges. A shown
 * top page then changes what counts as the same origin for later requests. HandOvers limits what
 * one input may open, while the remaining functions clean links, file names and origins or map
 * input to history steps.
 */
#include "platform/navigation.hpp"

#include <algorithm>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace ovix::platform {

namespace {

std::string_view without_fragment(std::string_view uri) {
  // Without a '#', find() gives npos and substr() keeps the whole URI.
  return uri.substr(0, uri.find('#'));
}

// Returns the refusal it logs, so a caller can do both in one return statement.
SiteAction refused(std::string_view origin, std::string_view what) {
  OVIX_LOG(warn, "ovix::shell",
           "[OVIX] booking site: refused " + std::string(what) + " (" +
               (origin.empty() ? std::string("no origin") : std::string(origin)) + ")");
  return SiteAction::refuse;
}

// The fields of a mailto: link that only start a message (names in any case).
bool is_message_field(std::string_view field) {
  const std::string name = text::lower_ascii(field.substr(0, field.find('=')));
  // A field without '=' would pass as its own name, so the sign is asked for as well.
  return field.find('=') != std::string_view::npos &&
         (name == "subject" || name == "body" || name == "cc" || name == "bcc");
}

}  // namespace

// The link is rebuilt from the fields allowed. "mailto:x?attach=f&Subject=Hi&body=Yo#z" loses "#z"
// and the attach field and comes out as "mailto:x?Subject=Hi&body=Yo".
std::string desktop_link(std::string_view uri) {
  constexpr std::string_view kMailto = "mailto:";
  if (text::lower_ascii(uri.substr(0, kMailto.size())) != kMailto) return std::string(uri);
  uri = without_fragment(uri);
  const std::size_t query = uri.find('?');
  std::string out(uri.substr(0, query));
  if (query == std::string_view::npos) return out;
  // The first field kept takes the '?', even if others were dropped before it; later ones take
  // '&'.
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

std::string_view origin_url(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return text::iequals_ascii(uri.substr(0, kBlob.size()), kBlob) ? uri.substr(kBlob.size()) : uri;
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
  // With no origin asked for, the page's own is compared with itself and passes.
  auto allowed = options.allowed_origin.empty() ? origin : origin_of(options.allowed_origin);
  if (!allowed || *allowed != *origin) return fail("the page is not on the allowed origin");
  if (!text::is_valid_utf8(options.init_script) || !text::is_valid_utf8(options.title))
    return fail("invalid window options");
  return *allowed;
}

NavigationStart navigation_start(NavigationKind kind, bool user_gesture) {
  return {.by_user = user_gesture,
          .stays = user_gesture && kind == NavigationKind::form,
          .history = kind == NavigationKind::history};
}

// The order of the tests matters: new windows first, then files, then top pages off the site. What
// is left, including a frame's page from another origin, is shown.
SiteAction site_window_action(const SiteRequest& r) {
  const NavigationStart& s = r.start;
  if (r.new_window) {
    if (!s.by_user) return refused(r.origin, "a new window that no click or key asked for");
    return r.same_origin || r.away || s.stays ? SiteAction::show : SiteAction::open_outside;
  }
  // A file in a frame below the top one is refused here even after a click.
  if (!r.showable)
    return r.top_frame && s.by_user ? SiteAction::save
                                    : refused(r.origin, "a file that no click or key asked for");
  if (r.top_frame && !r.same_origin) {
    // Going back or forward needs no user flag, as the page was shown before. A form the user
    // sends to a payment page has `stays` and is shown; once that page is up, `away` keeps the
    // user's next links in the window too.
    if (s.history || (s.by_user && (s.stays || r.away))) return SiteAction::show;
    return s.by_user ? SiteAction::open_outside
                     : refused(r.origin, "a page off the site that no click or key led to");
  }
  return SiteAction::show;
}

void NavigationStarts::note(std::string_view uri, NavigationStart start) {
  // The 65th note pushes out the first. A URI noted twice takes two places.
  if (notes_.size() == kKept) notes_.pop_front();
  notes_.emplace_back(std::string(without_fragment(uri)), start);
}

NavigationStart NavigationStarts::find(std::string_view uri) const {
  auto key = without_fragment(uri);
  // Searched from the newest, so a repeated URI yields its latest start.
  auto it = std::find_if(notes_.rbegin(), notes_.rend(), [&](const auto& n) { return n.first == key; });
  return it != notes_.rend() ? it->second : NavigationStart{};
}

SitePages::SitePages(std::string site_origin, std::string_view first, NavigationStart start)
    : site_(std::move(site_origin)), opening_(first), opening_start_(start) {}

void SitePages::navigation(std::string_view uri, NavigationKind kind, bool user_gesture, bool redirect) {
  NavigationStart start = navigation_start(kind, user_gesture);
  // The first page and its redirects often come without a gesture, so they inherit the opening's
  // flags. If the window opens on /book and is redirected to /login, /login still counts as the
  // user's. Flags are only added, and this ends when the top frame's first answer clears opening_.
  if (!opening_.empty() && (redirect || without_fragment(uri) == without_fragment(opening_))) {
    start.by_user = start.by_user || opening_start_.by_user;
    start.stays = start.stays || opening_start_.stays;
  }
  starts_.note(uri, start);
}

SiteRequest SitePages::request_to(const std::optional<std::string>& origin) const {
  SiteRequest r;
  // An empty origin must not match: away_ is itself empty when the page shown off the site has no
  // origin, and two such pages would otherwise count as one site.
  r.same_origin = origin && !origin->empty() && (*origin == site_ || (away_ && *origin == *away_));
  r.away = away_.has_value();
  r.origin = origin.value_or("");
  return r;
}

SiteAction SitePages::response(const FramePage& page) {
  SiteRequest r = request_to(page.origin);
  r.top_frame = page.top_frame;
  r.showable = page.showable;
  r.start = starts_.find(page.uri);
  // Cleared only after the start was looked up; from here on redirects are judged by their own
  // gesture.
  if (page.top_frame) opening_.clear();
  SiteAction action = site_window_action(r);
  // Only a page really shown moves the window; after a refusal or a save the old page is still
  // there, and so are away_ and top_in_viewer_.
  if (page.top_frame && action == SiteAction::show) {
    if (page.origin && *page.origin == site_)
      away_.reset();
    else
      away_ = page.origin.value_or("");
    top_in_viewer_ = page.in_viewer;
  }
  // Lets download() recognise this file when the engine asks where to put it.
  if (action == SiteAction::save) saving_ = std::string(without_fragment(page.uri));
  return action;
}

SiteAction SitePages::download(std::string_view uri, const std::optional<std::string>& origin,
                               bool from_viewer) {
  const std::string_view where = origin ? std::string_view(*origin) : std::string_view();
  // The permission from response() holds for one download; the same URI asked for again has to
  // pass the tests below.
  if (saving_ && *saving_ == without_fragment(uri)) {
    saving_.reset();
    return SiteAction::save;
  }
  if (!starts_.find(uri).by_user) return refused(where, "a file that no click or key asked for");
  // The engine honours a download link of a frame only for its own origin (or its own blob), so the
  // file's origin is that of the frame the user clicked in.
  const bool own = from_viewer ? top_in_viewer_ : request_to(origin).same_origin;
  return own ? SiteAction::save : refused(where, "a file of a frame of another site");
}

SiteAction SitePages::new_window(const std::optional<std::string>& origin, NavigationKind kind,
                                 bool user_gesture) const {
  SiteRequest r = request_to(origin);
  // Makes site_window_action() decide in its first branch, so the top frame and file fields can
  // stay unset.
  r.new_window = true;
  r.start = navigation_start(kind, user_gesture);
  return site_window_action(r);
}

SiteAction HandOvers::pass(SiteAction action, std::string_view origin) {
  auto once = [&](std::optional<std::uint64_t>& taken, std::string_view what) {
    // An empty optional equals no number, so the first hand-over passes even at input 0. At input
    // 5 the first browser page stores 5, a second is refused, and the next input() makes it 6.
    // Pages and choosers are stored apart, so one click may have one of each.
    if (taken == inputs_) return refused(origin, what);
    taken = inputs_;
    return action;
  };
  if (action == SiteAction::open_outside)
    return once(handed_at_, "a second browser page for one click or key");
  if (action == SiteAction::save) return once(asked_at_, "a second file chooser for one click or key");
  return action;
}

std::string save_name(std::string_view suggested, std::size_t max_bytes) {
  // Longer ones are no type's extension but part of the name.
  constexpr std::size_t kLongestExtension = 16;
  const std::size_t folder = suggested.find_last_of("/\\");
  if (folder != std::string_view::npos) suggested.remove_prefix(folder + 1);
  while (suggested.starts_with('.')) suggested.remove_prefix(1);
  // Reached by names such as ".." or one ending in a slash.
  if (suggested.empty()) return "download";
  if (suggested.size() <= max_bytes) return std::string(suggested);
  std::string_view extension;
  // The extension counts with its dot and must leave at least a byte for the stem. With 255 bytes
  // allowed, a long name ending in ".pdf" keeps up to 251 bytes of stem and those 4.
  if (const std::size_t dot = suggested.rfind('.');
      dot != std::string_view::npos && suggested.size() - dot <= std::min(kLongestExtension, max_bytes - 1))
    extension = suggested.substr(dot);
  const std::string_view stem = text::utf8_prefix(suggested.substr(0, suggested.size() - extension.size()),
                                                  max_bytes - extension.size());
  // A name of its extension alone would be hidden.
  if (stem.empty()) return std::string(text::utf8_prefix(suggested, max_bytes));
  return std::string(stem).append(extension);
}

// Any further modifier makes it another shortcut, so Ctrl+Alt+Left gives no step.
HistoryStep history_step(ArrowKey key, bool alt, bool other_modifiers) {
  if (!alt || other_modifiers) return HistoryStep::none;
  if (key == ArrowKey::left) return HistoryStep::back;
  return key == ArrowKey::right ? HistoryStep::forward : HistoryStep::none;
}

HistoryStep history_step(unsigned button) {
  if (button == 8) return HistoryStep::back;
  return button == 9 ? HistoryStep::forward : HistoryStep::none;
}

}  // namespace ovix::platform
