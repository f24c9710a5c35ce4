/*
 * Finds the game's bundle and starts it by running macOS command-line tools and reading what they
 * print. A search asks Spotlight first, and if that gives no path that still exists, it scans
 * three folders in a fixed order, where a bundle counts only once its Info.plist confirms the
 * identifier. Launching tries the identifier alone and searches for a path only when that fails.
 */
#include "system/game.hpp"

#include <filesystem>
#include <string_view>

#include "platform/text.hpp"
#include "system/system.hpp"

namespace ovix::system {

namespace {

bool exists_followed(const std::string& path) {
  // The error_code overload makes a path that cannot be examined answer false instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<std::string> from_spotlight(const ToolPaths& t) {
  ToolResult r = run(t.mdfind, {std::string("kMDItemCFBundleIdentifier == '") + kGameBundleId + "'"});
  if (!r.success()) return std::nullopt;
  std::string_view out = r.stdout_text;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) {
      // Only the first path counts; a stale one sends the search to the folder scan.
      std::string path(trimmed);
      if (exists_followed(path)) return path;
      return std::nullopt;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// Folds ASCII capitals in the name only, so `part` must be given in lower case.
bool lower_contains(std::string name, std::string_view part) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name.find(part) != std::string::npos;
}

bool confirmed(const ToolPaths& t, const std::string& bundle) {
  ToolResult r = run(t.defaults, {"read", bundle + "/Contents/Info.plist", "CFBundleIdentifier"});
  return r.success() && text::trim(r.stdout_text) == kGameBundleId;
}

std::optional<std::string> scan_folder(const ToolPaths& t, const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = text::lossy_utf8(it->path().filename().native());
    // The length test keeps size() - 4 from wrapping round on a short name. The suffix is
    // case-sensitive: "Game.APP" is passed over.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".app") != 0) continue;
    // The name filter comes before confirmed(), which starts a child process for every bundle that
    // gets that far.
    if (!lower_contains(name, "minecraft") && !lower_contains(name, "mcedu")) continue;
    std::string full = folder + "/" + name;
    if (confirmed(t, full)) return full;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_game_path(const GameSearch& search) {
  const ToolPaths& t = search.tools;
  if (auto found = from_spotlight(t)) return found;
  const std::string& root = search.root;
  for (const std::string& folder :
       {root + "/Applications", search.home + "/Applications", root + "/Applications/Utilities"})
    if (auto found = scan_folder(t, folder)) return found;
  return std::nullopt;
}

LaunchResult launch_game(const GameSearch& search) {
  const ToolPaths& t = search.tools;
  if (run(t.open, {"-b", kGameBundleId}).success()) return {true, std::nullopt};
  auto path = find_game_path(search);
  if (!path) return {false, std::string(kGameNotFound)};
  ToolResult r = run(t.open, {*path});
  if (r.success()) return {true, std::nullopt};
  std::string_view reason = text::trim(r.stderr_text);
  std::string why = reason.empty() ? std::string("系统未返回原因") : std::string(reason);
  return {false, "找到了教育版但启动失败：" + why + "。请尝试手动打开一次。"};
}

}  // namespace ovix::system
