/*
 * Holds the updater's user sentences as compile-time constants, without logic. Those with {} are
 * templates: a caller fills in the value before showing them, so the braces must stay when the
 * wording changes.
 */
#pragma once
// The self-update's user texts.

namespace ovix::app_update::texts {

inline constexpr const char* kBadAddress = "更新服务地址格式不对。";
inline constexpr const char* kNeedHttps = "更新服务必须使用 HTTPS。";
inline constexpr const char* kNetwork = "连不上更新服务器，请检查网络后重试。";
inline constexpr const char* kBadSignature = "更新包校验未通过，已停止安装。请稍后重试或联系老师。";
inline constexpr const char* kFailedPrefix = "更新失败：{}";
inline constexpr const char* kNoPending = "没有待安装的更新，请重新检查。";

// The updater's own words for the other failures, each shown after "更新失败：". What exactly
// went wrong goes to the log.
inline constexpr const char* kServiceStatus = "更新服务返回了错误（状态 {}）。";
inline constexpr const char* kBadManifest = "更新服务的回复格式不对。";
// Filled with size_text of the limit, not of the answer: the default of 256 * 1024 bytes reads
// "256 KB".
inline constexpr const char* kManifestTooLarge = "更新服务的回复超过 {} 的大小上限，已停止接收。";
inline constexpr const char* kNoPackageForUs = "这个版本没有本机可用的更新包。";
inline constexpr const char* kBadVersion = "更新服务给出的版本号格式不对。";
inline constexpr const char* kBadOwnVersion = "本机应用的版本号格式不对，请重新安装应用。";
inline constexpr const char* kNotInBundle = "当前程序不在应用包内，无法自动更新。";
// Filled in the same way; the default limit of 1 << 30 bytes reads "1 GB".
inline constexpr const char* kTooLarge = "更新包超过 {} 的大小上限，已停止下载。";
inline constexpr const char* kCannotPrepare = "无法在应用所在的文件夹里准备更新，请检查磁盘空间和权限。";
inline constexpr const char* kCannotSave = "无法保存下载的更新包，请检查磁盘空间。";
inline constexpr const char* kCannotRead = "无法读取下载的更新包。";
inline constexpr const char* kBadKey = "本机的更新校验密钥无法使用，请重新安装应用。";
inline constexpr const char* kDamaged = "更新包已损坏。";
inline constexpr const char* kUnsafe = "更新包里有不安全的内容，已停止安装。";
// Also used when the unpacked files cannot be synced to disk before the swap.
inline constexpr const char* kCannotUnpack = "无法解开更新包，请检查磁盘空间。";
// Also used when the archive's single entry is a plain file or a link.
inline constexpr const char* kNoBundle = "更新包里没有找到应用。";
inline constexpr const char* kWrongBundleName = "更新包里的应用名称不对。";
inline constexpr const char* kMoreThanBundle = "更新包里除了应用还有别的内容。";
inline constexpr const char* kNoProgram = "更新包里的应用缺少主程序。";
inline constexpr const char* kCannotReplace = "无法替换当前应用，请确认有权限修改它所在的文件夹。";

}  // namespace ovix::app_update::texts
