/*
 * Holds the live channel's wording as compile-time constants and brings text::fill into the same
 * namespace, so callers write texts::fill next to the text. The number of "{}" in a text must
 * match the values its caller passes: kUpdateFound takes a version, kUnsupported a command kind,
 * kSessionEndedLog a refusal code.
 */
#pragma once
// The live channel's log lines and acknowledgement texts ("{}" marks where a value goes).

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ovix::live::texts {

inline constexpr const char* kConnected = "[OVIX] 实时通道已连接";
inline constexpr const char* kDisconnected = "[OVIX] 实时通道断开，准备重连";
inline constexpr const char* kConnectFailed = "[OVIX] 实时通道连接失败（HTTP {}），{}s 后重试";
inline constexpr const char* kConnectFailedProxy =
    "[OVIX] 实时通道连接失败：{}{}s 后重试";  // the proxy's text
inline constexpr const char* kSessionEndedLog = "[OVIX] 会话被后台终止：{}";
inline constexpr const char* kRefreshed = "已刷新";
inline constexpr const char* kShownToParent = "已显示给家长";
inline constexpr const char* kEmptyMessage = "消息内容为空";
inline constexpr const char* kUpToDate = "已是最新版本";
inline constexpr const char* kUpdateFound = "发现新版本 {}，已提示家长";
inline constexpr const char* kStopped = "已停止优化";
inline constexpr const char* kNotOptimizing = "当前没有在优化";
inline constexpr const char* kDiagnosticsUploaded = "已上传诊断信息";
inline constexpr const char* kUnsupported = "这个版本不支持指令 {}，请先更新客户端";
// Shown to the user, not logged: the message of a refusal whose body brings none.
inline constexpr const char* kSessionExpired = "登录已失效，请重新登录。";

using text::fill;

}  // namespace ovix::live::texts
