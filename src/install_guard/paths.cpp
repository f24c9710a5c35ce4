// Where the bundle is, and what the offer says about it.
#include "install_guard/paths.hpp"

#include <string>

#include "install_guard/install_guard.hpp"
#include "install_guard/texts.hpp"
#include "platform/program.hpp"
#include "platform/text.hpp"

namespace ovix::install_guard {

// Works on the text of the paths: "." and ".." are folded, but links are not resolved and the disk
// is not read. "/Applications2/X.app" is not under "/Applications", since the components differ as
// wholes.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.lexically_normal();
  auto r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // the trailing "" of "/Applications/"
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

Environment current_environment(const AppHandle& app) {
  Environment env;
  env.executable = platform::executable_path();
  env.identifier = app.shell().identifier();
  env.tools = app.tools();
  if (auto home = app.settings().home_text(); home && !home->empty()) env.home = std::move(home);
  return env;
}

std::optional<std::filesystem::path> Guard::bundle_path() const {
  if (env_.executable.empty()) return std::nullopt;
  // From /Applications/X.app/Contents/MacOS/x the three steps give MacOS, Contents and X.app. Only
  // the last one's extension is tested, not the names of the folders between.
  auto bundle = env_.executable.parent_path().parent_path().parent_path();
  if (bundle.empty() || bundle.extension() != ".app") return std::nullopt;
  return bundle;
}

bool Guard::running_from_applications() const {
  auto bundle = bundle_path();
  return bundle && is_under(*bundle, env_.applications);
}

std::string Guard::location_label(const std::filesystem::path& bundle) const {
  // The home folders come first, so a home that itself lies under the volumes folder still gets
  // its own label.
  if (env_.home) {
    std::filesystem::path home(*env_.home);
    if (is_under(bundle, home / "Downloads")) return texts::kLabelDownloads;
    if (is_under(bundle, home / "Desktop")) return texts::kLabelDesktop;
    if (is_under(bundle, home / "Documents")) return texts::kLabelDocuments;
  }
  if (is_under(bundle, env_.volumes)) return texts::kLabelVolumes;
  return texts::kLabelElsewhere;
}

Mode Guard::install_mode(const std::filesystem::path& bundle) const {
  return is_under(bundle, env_.volumes) ? Mode::copy : Mode::move;
}

platform::MessageDialog Guard::offer(const std::filesystem::path& bundle) const {
  // Asks install_mode, as answer_offer does, so the text promises what the installation will then
  // try.
  const char* detail = install_mode(bundle) == Mode::copy ? texts::kDetailCopy : texts::kDetailMove;
  platform::MessageDialog d;
  d.title = texts::kOfferTitle;
  // The order matters: the first {} takes the place, the second the detail.
  d.message = fill(texts::kOfferMessage, {location_label(bundle), detail});
  d.ok_label = texts::kInstallButton;
  d.cancel_label = texts::kDeclineButton;
  return d;
}

}  // namespace ovix::install_guard
