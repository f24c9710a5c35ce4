#pragma once
// The install guard's user texts.

namespace ovix::install_guard::texts {

// Each {} takes one value, in order.
inline constexpr const char* kLabelDownloads = "下载";
inline constexpr const char* kLabelDesktop = "桌面";
inline constexpr const char* kLabelDocuments = "文稿";
inline constexpr const char* kLabelVolumes = "磁盘镜像";
inline constexpr const char* kLabelElsewhere = "当前位置";
inline constexpr const char* kDetailCopy = "安装完成后会自动推出这个磁盘镜像。";
inline constexpr const char* kDetailMove = "安装后原位置不会留下副本，不会重复占用磁盘空间。";
inline constexpr const char* kOfferTitle = "安装到「应用程序」";
inline constexpr const char* kOfferMessage =
    "当前正从「{}"
    "」运行。\n\n装到「应用程序」文件夹后才能正常收到自动更新，也避免同一个应用在磁盘上存多份。\n\n{}";
inline constexpr const char* kInstallButton = "安装并重启";
inline constexpr const char* kDeclineButton = "暂不安装";
inline constexpr const char* kFailTitle = "安装未完成";
inline constexpr const char* kFailMessage = "{}\n\n你也可以手动把应用拖进「应用程序」文件夹。";
inline constexpr const char* kNoName = "无法识别应用名";
inline constexpr const char* kCannotReplace = "无法替换已安装的旧版本（{}）。请先退出它再试。";
inline constexpr const char* kCopyNotStarted = "复制到「应用程序」失败：{}";
inline constexpr const char* kCopyFailed = "复制失败：{}";
// Ours: a same-named bundle in the applications folder that is not this application.
inline constexpr const char* kForeignApp = "「应用程序」文件夹里已有另一个同名应用（{}），没有替换它。";

}  // namespace ovix::install_guard::texts
