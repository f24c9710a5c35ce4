#include "app/setup.hpp"

#include <chrono>
#include <filesystem>

#include "announcements/announcements.hpp"
#include "api/remote_config.hpp"
#include "app/sign_in.hpp"
#include "app_update/app_update.hpp"
#include "booking/booking.hpp"
#include "core/identity.hpp"
#include "download/download.hpp"
#include "install_guard/install_guard.hpp"
#include "live/live.hpp"
#include "optimizer/commands.hpp"
#include "platform/credential_store.hpp"
#include "platform/fs.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "system/system.hpp"

namespace ovix {

OptimizerKind optimizer_kind_from(const std::optional<std::string>& value) {
  if (!value || !text::is_valid_utf8(*value)) return {};
  auto trimmed = text::trim(*value);
  if (trimmed.empty()) return {};
  return {trimmed == "halvo-netext-v1", true};
}

std::optional<std::string> ovixctl_path_from(const std::optional<std::string>& value, const AppHandle& app) {
  if (value && text::is_valid_utf8(*value)) return value;
  auto resources = app.shell().resource_dir();
  if (!resources) return std::nullopt;
  return text::lossy_utf8((*resources / "native" / "ovixctl").string());
}

std::filesystem::path prepare_data_dir(const AppHandle& app) {
  // The private temporary folder is made only when the shell names no data folder.
  auto shell_data_dir = app.shell().app_data_dir();
  std::filesystem::path data_dir = shell_data_dir ? *shell_data_dir : files::private_temp_dir();
  (void)files::make_folders(data_dir);  // a failure is ignored; later steps cope
  // Before any data file is read or written: a write killed half-way left its temporary here.
  files::remove_stale_temporaries(data_dir);
  files::remove_stale_temporaries(download::download_dir(app));  // the partial file's validator
  return data_dir;
}

void setup_app(const AppHandle& app, OptimizerKind kind) {
  // Before the guard looks at where the program runs: an update stopped half-way may have left the
  // installed bundle aside, and the program running from there.
  app_update::restore_installed_bundle();
  install_guard::ensure_installed(app);

  const std::filesystem::path data_dir = prepare_data_dir(app);

  // The sign-in session and the booking credentials live in the system's credential store under
  // the application identifier.
  const Settings& settings = app.settings();
  auto session =
      std::make_shared<session::Store>(platform::system_credential_store(), app.shell().identifier());
  app.manage(session);
  booking::Site site{booking::site_base(settings.booking_site), settings.ca_file()};
  site.proxy = settings.proxy;
  app.manage(std::make_shared<booking::Booking>(platform::system_credential_store(), app.shell().identifier(),
                                                std::move(site)));

  std::string device_id = system::load_device_id(data_dir, app.tools());
  app.manage(std::make_shared<report::Reporter>(service_of(settings, device_id), identity::kVersion,
                                                app.tools(), session));
  app.manage(std::make_shared<announcements::ReadState>(data_dir));
  app.manage(std::make_shared<download::Downloads>(device_id));
  app.manage(std::make_shared<remote_config::LastApplied>());
  app.manage(std::make_shared<app_update::SelfUpdate>(app_update::process_updater_config()));
  app.manage(std::make_shared<SignIn>(session));
  live::Channel& channel = app.manage(std::make_shared<live::Channel>());

  auto state = std::make_shared<AppState>(device_id, kind.extension, kind.pinned);
  if (auto path = ovixctl_path_from(settings.ovixctl, app)) state->optimizer.set_ovixctl_path(*path);
  // Made last: window events take the AppState as the sign that set-up has made every state.
  app.manage(std::move(state));

  // The live task reaches every state above, so it starts once they are all made.
  channel.start(app);
  runtime::spawn([] { app_update::remove_stale_updates(); });
  if (install_guard::running_from_applications()) (void)app.shell().set_start_at_login(true);
  runtime::spawn([app] { resume_optimize_task(app); });
}

}  // namespace ovix
