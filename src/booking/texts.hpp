#pragma once
// The user-facing texts of the booking module, and the one formatter they need.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ovix::booking::texts {

inline constexpr std::string_view kNotReachable = "无法连接到约课平台，请检查网络后重试。";
inline constexpr std::string_view kTimedOut = "连接约课平台超时，请检查网络后重试。";
inline constexpr std::string_view kAuthExpired =
    "BOOKING_AUTH:约课账户登录已过期，请重新连接。";  // the platform refused the login (HTTP 401)
inline constexpr std::string_view kNotConnected = "BOOKING_AUTH:请先连接约课账户。";  // no credentials held
inline constexpr std::string_view kHttpError = "约课平台返回异常（HTTP {}）";         // {} the status
// Our own: an answer past its size limit, stopped as it arrived.
inline constexpr std::string_view kTooLarge = "约课平台返回的内容过大，已停止接收，请稍后重试。";
inline constexpr std::string_view kFillEmailPhone = "请填写邮箱和手机号。";
inline constexpr std::string_view kSignInFirst = "请先登录后再连接约课账户。";
inline constexpr std::string_view kNoCurrentWeek = "约课平台没有返回当前周。";
inline constexpr std::string_view kCommunityLabel = "社区联机";  // label of a slot without a known tier
inline constexpr std::string_view kFillChild = "请填写孩子姓名、孩子的账户和联系电话。";
inline constexpr std::string_view kUnsupportedMethod = "不支持的支付方式：{}";  // {} the method
inline constexpr std::string_view kNoPayUrl = "约课平台没有返回支付链接，请稍后重试。";
inline constexpr std::string_view kBadPayUrl = "支付链接格式不对，请稍后重试。";
inline constexpr std::string_view kOpenBrowserFailed = "打开浏览器失败：{}";  // {} the system's text
inline constexpr std::string_view kPayPageGone = "支付页已失效，请重新预约。";
inline constexpr std::string_view kBooked = "预约完成";
inline constexpr std::string_view kWalletBooked =
    "预约完成，已从储值卡扣除 ¥{:.2}，余额 ¥{:.2}";  // {:.2} paid, {:.2} balance left
inline constexpr std::string_view kPayOpened = "已打开支付页面，付款完成后回到这里";
// Our own: cancel-order found the order paid meanwhile, so it is not reported as withdrawn.
inline constexpr std::string_view kOrderAlreadyPaid = "订单已支付，无法取消。请在我的预约中查看。";
inline constexpr std::string_view kCancelled = "已取消预约";
inline constexpr std::string_view kNotMeeting = "这不是腾讯会议链接，请联系老师确认。";
inline constexpr std::string_view kSiteOnly = "只能打开约课平台的页面。";
inline constexpr std::string_view kBadLink = "链接格式不对。";
inline constexpr std::string_view kOpenSiteFailed = "打开约课网站失败：{}";  // {} the shell's text
inline constexpr std::string_view kWindowTitle = "青屿知学";
// Our own: saving a file from the booking site's window.
inline constexpr std::string_view kSaveFileTitle = "保存文件";
inline constexpr std::string_view kSaveButton = "保存";
inline constexpr std::string_view kCancelButton = "取消";
inline constexpr std::string_view kFileNotSaved =
    "文件没有保存";  // the dialog's headline; the system's reason below
inline constexpr std::string_view kOkButton = "好";
inline constexpr std::string_view kSaving = "正在保存：{}";  // {} the file's name
inline constexpr std::string_view kSaved = "已保存：{}";     // {} the file's name
inline constexpr std::string_view kShowInFinder = "在 Finder 中显示";
inline constexpr std::string_view kCloseButton = "关闭";
inline constexpr std::string_view kTokenWriteFailed =
    "[OVIX] 约课令牌写入钥匙串失败，仅保留在内存：{}";  // {} the store's text
inline constexpr std::string_view kAutoConnectFailed =
    "[OVIX] 约课平台自动连接未成功：{}";  // {} the error text

using text::fill;

}  // namespace ovix::booking::texts
