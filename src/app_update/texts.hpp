#pragma once
// The self-update's user texts.

namespace ovix::app_update::texts {

inline constexpr const char* kBadAddress = "更新服务地址格式不对。";
inline constexpr const char* kNeedHttps = "更新服务必须使用 HTTPS。";
inline constexpr const char* kNetwork = "连不上更新服务器，请检查网络后重试。";
inline constexpr const char* kBadSignature = "更新包校验未通过，已停止安装。请稍后重试或联系老师。";
inline constexpr const char* kFailedPrefix = "更新失败：{}";
inline constexpr const char* kNoPending = "没有待安装的更新，请重新检查。";

}  // namespace ovix::app_update::texts
