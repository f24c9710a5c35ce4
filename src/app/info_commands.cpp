// The application's small commands about itself and its machine.
#include <charconv>

#include "app/commands.hpp"
#include "core/diagnostics.hpp"
#include "core/identity.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"
#include "system/system.hpp"

namespace ovix::commands {

namespace {

// macOS behaviour; here sw_vers does not start and the empty output answers no.
// Whether `sw_vers -productVersion` output names macOS 11 or later.
bool zoom_supported_by(const std::string& product_version) {
  std::string decoded = text::lossy_utf8(product_version);
  std::string_view v = text::trim(decoded);
  std::string_view major = v.substr(0, v.find('.'));
  if (!major.empty() && major.front() == '+') major.remove_prefix(1);
  if (major.empty() || major.front() == '+' || major.front() == '-') return false;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), n);
  if (ec != std::errc() || end != major.data() + major.size()) return false;
  return n >= 11;
}

}  // namespace

Result<AppInfo> app_info(const AppHandle& app) {
  return AppInfo{identity::kVersion, identity::kPlatform, identity::kArch, app.state().device_id};
}

Result<bool> native_zoom_supported(const AppHandle& app) {
  auto result = system::run(app.tools().sw_vers, {"-productVersion"});
  return zoom_supported_by(result.stdout_text);
}

Result<Diagnostics> get_diagnostics(const AppHandle& app) {
  Diagnostics d = build_diagnostics(app);
  app.state().last_diagnostics.set(d);
  return d;
}

Result<void> open_user_data(const AppHandle& app) {
  if (auto dir = app.shell().app_data_dir()) {
    // Nothing is shown for a failure; the folder is created at set-up.
    auto opened = opener::open(dir->string());
    if (!opened) OVIX_LOG(warn, "ovix::app", "[OVIX] cannot open the data folder: " + opened.error());
  }
  return {};
}

}  // namespace ovix::commands
