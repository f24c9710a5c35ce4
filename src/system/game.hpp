#pragma once
// Finding and starting the game, Minecraft Education (bundle "com.microsoft.minecraft-edu").
// Every search runs its tools afresh and blocks the caller meanwhile; nothing fails.
#include <optional>
#include <string>

#include "system/system.hpp"
#include "types/records.hpp"

namespace ovix::system {

inline constexpr const char* kGameBundleId = "com.microsoft.minecraft-edu";
inline constexpr const char* kGameNotFound =
    "未在这台电脑上检测到《我的世界教育版》。请先安装教育版，再回到这里启动。";

// What the search runs and where it looks.
struct GameSearch {
  ToolPaths tools;
  // The folder that "/Applications" and "/Applications/Utilities" are taken below ("" for the
  // file system root; tests point it at a temporary folder).
  std::string root;
  // HOME, or "" when it is unset or not valid text: the scan's second folder is home + "/Applications".
  std::string home;
};

// macOS behaviour: here mdfind does not start and the scanned folders hold no game bundle, so
// nothing is found (tests fake both).
// Spotlight first, then a scan of /Applications, ~/Applications and /Applications/Utilities for
// a bundle whose name mentions the game and whose Info.plist carries its identifier.
std::optional<std::string> find_game_path(const GameSearch& search);

// Opens the game by its identifier, else by the path a fresh search finds.
LaunchResult launch_game(const GameSearch& search);

}  // namespace ovix::system
