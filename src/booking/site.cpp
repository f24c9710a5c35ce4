// The booking platform's base URL and the booking-site window with its single sign-on script.
#include "booking/booking.hpp"
#include "booking/store.hpp"
#include "booking/texts.hpp"
#include "booking/url.hpp"
#include "json/json.hpp"
#include "platform/text.hpp"

namespace ovix::booking {

namespace {

constexpr const char* kWindowLabel = "booking-site";

// Runs in the main frame of every page of the window, before the page's own scripts. Only the
// first page of the booking origin in this window touches the site's storage, so that signing in
// or out on the site itself stays.
constexpr std::string_view kScriptHead = "(function(){try{var base=";
constexpr std::string_view kScriptMiddle = ";var token=";
constexpr std::string_view kScriptTail =
    ";if(location.origin!==base)return;"
    "if(sessionStorage.getItem(\"ovix:sso\")===\"1\")return;"
    "sessionStorage.setItem(\"ovix:sso\",\"1\");"
    "if(typeof token===\"string\"&&token.length>0){localStorage.setItem(\"token\",token);}"
    "else{localStorage.removeItem(\"token\");}"
    "}catch(e){}})();";

}  // namespace

std::string site_base(const std::optional<std::string>& value) {
  if (value && text::is_valid_utf8(*value) && !text::is_blank(*value)) {
    std::string base(*value);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return std::string(kBuiltInOrigin);
}

Result<std::string> site_url(const AppHandle& app, const std::string& path) {
  if (path.find("://") != std::string::npos) return fail(std::string(texts::kSiteOnly));
  if (path.size() >= 2 && path.starts_with("//")) return fail(std::string(texts::kSiteOnly));
  return app.state<Booking>().site().base + (path.starts_with("/") ? path : "/" + path);
}

std::string site_login_script(const AppHandle& app) {
  Booking& booking = app.state<Booking>();
  std::string base = json::write(json::Value(booking.site().base));
  auto held = booking.load();
  std::string token = held ? json::write(json::Value(held->token)) : std::string("null");
  std::string script;
  script.append(kScriptHead).append(base).append(kScriptMiddle).append(token).append(kScriptTail);
  return script;
}

Result<void> open_site(const AppHandle& app, const std::string& path) {
  auto url = site_url(app, path);
  if (!url) return std::move(url).take_error();
  auto parsed = parse_http_url(url.value());
  if (!parsed) return fail(std::string(texts::kBadLink));

  // A fresh window every time: its new browsing context repeats the sign-on hand-over.
  app.shell().close_window(kWindowLabel);
  platform::SiteWindowOptions options;
  options.label = kWindowLabel;
  options.title = std::string(texts::kWindowTitle);
  options.url = url.value();
  options.allowed_origin = origin_of(*parsed);
  options.init_script = site_login_script(app);
  options.width = 1120;
  options.height = 780;
  options.min_width = 720;
  options.min_height = 560;
  options.save = {.chooser_title = std::string(texts::kSaveFileTitle),
                  .save_label = std::string(texts::kSaveButton),
                  .cancel_label = std::string(texts::kCancelButton),
                  .not_saved = std::string(texts::kFileNotSaved),
                  .ok_label = std::string(texts::kOkButton),
                  .saving = std::string(texts::kSaving),
                  .saved = std::string(texts::kSaved),
                  .show_file = std::string(texts::kShowInFinder),
                  .close_label = std::string(texts::kCloseButton)};
  app.state<Booking>().site_window_opened();
  auto opened = app.shell().open_site_window(options);
  if (!opened) return fail(texts::fill(texts::kOpenSiteFailed, {opened.error()}));
  return {};
}

void Booking::site_window_opened() {
  site_window_opened_ = true;
}

bool Booking::opened_site_window() const {
  return site_window_opened_;
}

void close_site_window(const AppHandle& app) {
  // The website's own session goes too: the next window must not be signed in as this user.
  if (app.state<Booking>().opened_site_window()) app.shell().close_site_session(kWindowLabel);
}

}  // namespace ovix::booking
