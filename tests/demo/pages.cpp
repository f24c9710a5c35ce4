// The booking platform's web pages: the website itself and the demo's pay pages.
#include "booking_platform.hpp"

namespace ovix::demo {

namespace {

// Sent inside each pay page, so the styles need no second request. The blue button is the default;
// pay--wx, which head adds for one provider, turns it green.
constexpr const char* kStyle = R"CSS(<style>
body { font-family: "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; background: #f4f5f7;
       color: #1d2129; margin: 0; display: flex; justify-content: center; padding: 48px 16px; }
.pay { background: #fff; border-radius: 12px; box-shadow: 0 4px 24px rgba(0,0,0,.08); padding: 32px;
       width: 100%; max-width: 420px; }
.pay h1 { font-size: 20px; margin: 0 0 4px; }
.pay__note { color: #86909c; font-size: 13px; margin: 0 0 24px; }
.pay__amount { font-size: 36px; font-weight: 600; margin: 8px 0 24px; }
.pay dl { display: grid; grid-template-columns: auto 1fr; gap: 8px 16px; font-size: 14px; margin: 0 0 28px; }
.pay dt { color: #86909c; } .pay dd { margin: 0; font-family: ui-monospace, monospace; }
.pay button { width: 100%; border: 0; border-radius: 8px; padding: 14px; font-size: 16px; color: #fff;
              background: #1677ff; cursor: pointer; }
.pay--wx button { background: #07c160; }
.pay__state { font-size: 16px; margin: 16px 0 0; }
</style>)CSS";

bool is_wechat(const PayPage& p) {
  return p.provider == "微信支付";
}

std::string head(const PayPage& p) {
  // The leading std::string makes + join text, as two literals can't be added. The body and main
  // elements stay open here; pay_page closes them.
  return std::string("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">") +
         "<meta name=\"viewport\" content=\"width=device-width\"><title>" + p.provider +
         " · 演示收银台</title>" + kStyle + "</head><body><main class=\"pay" +
         (is_wechat(p) ? " pay--wx" : "") + "\">" + "<h1>" + p.provider + " · 演示收银台</h1>" +
         "<p class=\"pay__note\">这是本机演示的支付页，不会真的扣款。</p>";
}

std::string details(const PayPage& p) {
  return "<dl><dt>订单号</dt><dd id=\"order\">" + p.order + "</dd><dt>课程</dt><dd>" + p.lesson +
         "</dd></dl>";
}

// An unlisted status gives empty text. pay_page calls this for anything but pending, so such an
// order shows an empty line and no button.
std::string state_line(const PayPage& p) {
  if (p.status == "paid") return "付款成功。回到青屿知学，预约会自动确认。";
  if (p.status == "cancelled") return "这笔订单已取消，请回到青屿知学重新预约。";
  if (p.status == "expired") return "这笔订单已超时失效，请回到青屿知学重新预约。";
  return "";
}

}  // namespace

// Each attempt has its own try, so one refusal doesn't stop the next or the report. "posted" reads
// refused also where no message channel exists, because reaching through the missing object
// throws; "channel" tells the two cases apart. The token goes out as an Authorization header only
// when localStorage has one, and the report is sent either way.
std::string site_page() {
  // The script looks for a way into the application (the shell client, the message channel, our
  // page scheme), tries each, and reports what happened with the token the application handed
  // over, so a test can see it from outside the window.
  return R"HTML(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>演示约课平台</title></head>
<body><h1>演示约课平台</h1><p>这是本机演示的约课网站。</p>
<script>
(async function () {
  var token = localStorage.getItem("token");
  var r = { page: location.pathname, hasToken: !!token, shell: typeof window.__OVIX_SHELL__,
            ovix: typeof window.ovix, channel: !!(window.webkit && window.webkit.messageHandlers &&
            window.webkit.messageHandlers.ovix) };
  try {
    await window.webkit.messageHandlers.ovix.postMessage({ cmd: "logout", args: {} });
    r.posted = "answered";
  } catch (e) { r.posted = "refused"; }
  try { await fetch("ovix://localhost/index.html"); r.scheme = "loaded"; } catch (e) { r.scheme = "refused"; }
  var headers = { "Content-Type": "application/json" };
  if (token) headers.Authorization = "Bearer " + token;
  fetch("/demo/site-report", { method: "POST", headers: headers, body: JSON.stringify(r) });
})();
</script></body></html>
)HTML";
}

// Puts the page together in order: head, amount, order details, then either the form or the state
// line, then the closing tags.
std::string pay_page(const PayPage& p) {
  std::string body = head(p) + "<div class=\"pay__amount\">¥" + p.amount + "</div>" + details(p);
  // Only a pending order gets the button. Order A1 posts to /pay/A1; a paid, cancelled or expired
  // one has no form, so reloading its page can't offer payment again.
  if (p.status == "pending")
    body += "<form method=\"post\" action=\"/pay/" + p.order + "\"><button type=\"submit\">确认付款 ¥" +
            p.amount + "</button></form>";
  else
    body += "<p class=\"pay__state\">" + state_line(p) + "</p>";
  return body + "</main></body></html>\n";
}

}  // namespace ovix::demo
