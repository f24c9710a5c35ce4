/*
 * Builds the shell's configuration from the embedded build-time tables. build() copies the
 * identity and window fields, joins the policy and turns each permission into a command name
 * through permission_command. The first value that fails a check ends the build with an error, so
 * a partly filled configuration is never returned.
 */
#include "app/app_config.hpp"

#include <cctype>

#include "core/embedded.hpp"
#include "core/identity.hpp"

namespace ovix::app_config {

namespace {

// Accepts exactly three dot-separated numbers without leading zeros: "1.10.0" passes; "1.02.0",
// "1.2" and "1.2.3-beta" do not.
bool is_semver(std::string_view v) {
  int parts = 0;
  std::size_t i = 0;
  // The `<=` gives an end position one more pass, so an empty text or a trailing dot is refused:
  // "1.2." comes back with i == 4, finds no digit and returns false.
  while (i <= v.size()) {
    std::size_t j = i;
    while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j;
    if (j == i || (j - i > 1 && v[i] == '0')) return false;
    ++parts;
    if (j == v.size()) break;
    if (v[j] != '.') return false;
    i = j + 1;
  }
  return parts == 3;
}

bool is_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '-'))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> permission_command(std::string_view permission) {
  // "<set>:allow-<command-in-kebab-case>", where the set is "core:<group>" or a plugin name.
  auto colon = permission.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view set = permission.substr(0, colon);
  std::string_view perm = permission.substr(colon + 1);
  // "core:event:allow-listen" was split at its last colon, so the set is "core:event" here and
  // "event" after this line. A colon still left in the set makes is_name refuse it.
  if (set.starts_with("core:")) set.remove_prefix(5);
  if (!is_name(set) || !perm.starts_with("allow-")) return std::nullopt;
  perm.remove_prefix(6);
  if (!is_name(perm)) return std::nullopt;
  // Only the command part changes its hyphens: "my-plugin:allow-do-it" gives
  // "plugin:my-plugin|do_it".
  std::string command(perm);
  for (char& c : command)
    if (c == '-') c = '_';
  return "plugin:" + std::string(set) + "|" + command;
}

Result<platform::ShellConfig> build() {
  const auto& id = embedded::identity();
  const auto& w = embedded::window();
  platform::ShellConfig c;
  c.identifier = std::string(id.identifier);
  c.product_name = std::string(id.product_name);
  c.version = identity::kVersion;
  c.executable_name = std::string(id.executable);
  if (!is_semver(c.version)) return fail("invalid version `" + c.version + "` in the configuration");

  c.main_window.label = std::string(w.label);
  c.main_window.title = std::string(w.title);
  c.main_window.url = std::string(w.url);
  c.main_window.width = w.width;
  c.main_window.height = w.height;
  c.main_window.min_width = w.min_width;
  c.main_window.min_height = w.min_height;
  c.main_window.hidden_title = w.hidden_title;
  // Red goes in the top byte and alpha in the lowest: {16, 32, 48, 255} gives 0x102030FF. Each
  // channel is made 32-bit unsigned before its shift, so a red of 128 or more does not reach a
  // sign bit.
  c.main_window.background_rgba = (std::uint32_t{w.background[0]} << 24) |
                                  (std::uint32_t{w.background[1]} << 16) |
                                  (std::uint32_t{w.background[2]} << 8) | std::uint32_t{w.background[3]};

  for (auto d : embedded::csp_directives()) {
    if (!c.content_security_policy.empty()) c.content_security_policy += "; ";
    c.content_security_policy += d;
  }
  for (auto h : embedded::script_hashes()) c.script_hashes.emplace_back(h);
  for (const auto& f : embedded::assets()) c.assets.push_back({f.key, f.mime, f.bytes});

  // The grants hold only for the window labelled "main".
  for (auto win : embedded::main_windows())
    if (win != "main")
      return fail("invalid window pattern `" + std::string(win) + "` in the permission table");
  // One permission of an unknown form fails the whole build instead of being left out.
  for (auto p : embedded::main_permissions()) {
    auto cmd = permission_command(p);
    if (!cmd) return fail("unknown permission `" + std::string(p) + "` in the permission table");
    c.granted_shell_commands.insert(*cmd);
  }

#if defined(OVIX_DEV_SERVER)
  std::string dev(embedded::dev_url());
  if (!dev.starts_with("http://127.0.0.1:")) return fail("the development server must be on 127.0.0.1");
  c.dev_server_url = dev;
#endif
  return c;
}

}  // namespace ovix::app_config
