// Booking and paying against a fake platform and a fake /usr/bin/open.
#include <locale.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <fstream>
#include <thread>

#include "booking/commands.hpp"
#include "booking_fixture.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// The name, account and phone carry stray spaces, while kBookBody holds them trimmed, so each test
// that compares a sent body also checks the trimming. The payment method is passed on exactly as
// given.
BookRequest request(std::string method, std::string name = " 小明 ") {
  return BookRequest{7, std::move(name), " kid01 ", "13800001111 ", std::move(method)};
}

// Compared with the sent body as a plain string, so key order and spacing count: the keys stand in
// alphabetical order with no blanks. Both the free and the wallet route must send exactly this.
constexpr const char* kBookBody =
    R"({"child_account":"kid01","child_name":"小明","contact_phone":"13800001111","promise_accepted":true,"slot_id":7})";

// Each inner vector holds the arguments of one start, so a single opened page shows up as {{url}}.
class BookingPayment : public BookingTest {
 protected:
  // What the default handler was handed, once the detached starts have run.
  std::vector<std::vector<std::string>> opened(std::size_t expect) { return desktop.wait_opened(expect); }
};

// One request is wrong in every field at once, so the error that comes back tells which check ran
// first: the login, then the blank fields, then the payment method.
TEST_F(BookingPayment, ChecksComeInOrderBeforeAnythingIsSent) {
  BookRequest bad{7, " ", "", "", "cash"};
  auto not_connected = booking::book(app, bad);
  ASSERT_FALSE(not_connected.ok());
  EXPECT_EQ(not_connected.error(), "BOOKING_AUTH:请先连接约课账户。");

  connect_as("tok");
  EXPECT_EQ(booking::book(app, bad).error(), "请填写孩子姓名、孩子的账户和联系电话。");
  // The name here is an ideographic space (U+3000) plus a tab. It counts as blank, so trimming
  // that knows only ASCII spaces would let it through.
  EXPECT_EQ(booking::book(app, request("free", "\u3000\t")).error(),
            "请填写孩子姓名、孩子的账户和联系电话。");
  // The method is matched exactly: another case or a stray space makes it unsupported. The message
  // repeats the text as received, so "wallet " keeps its trailing space there.
  for (const char* method : {"Free", " free", "wallet ", "card", ""})
    EXPECT_EQ(booking::book(app, request(method)).error(), std::string("不支持的支付方式：") + method);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BookingPayment, FreeBooking) {
  connect_as("tok");
  // The body is not JSON and the status is 201 rather than 200; a free booking counts as done on
  // the status alone.
  server.on("POST", "/api/bookings/book", Reply::text(201, "created"));
  auto result = booking::book(app, request("free"));
  ASSERT_TRUE(result.ok()) << result.error();
  // A free booking writes null for the order number and the amount, whereas a wallet booking
  // without an order number writes an empty string.
  EXPECT_EQ(serialize(result.value()),
            R"({"done":true,"message":"预约完成","outTradeNo":null,"amountCny":null})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, kBookBody);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
  EXPECT_TRUE(opened(0).empty());
}

TEST_F(BookingPayment, WalletBooking) {
  connect_as("tok");
  struct Case {
    const char* answer;
    const char* written;
  };
  // Amounts may arrive as numbers or as numeric strings. The message names them only when both are
  // readable: with paid_cny alone it stays short although amountCny is still 59.0, and with the
  // balance alone amountCny is null. An out_trade_no of 7 is not text and becomes "". The value
  // 29.825 has no exact binary form; the message shows 29.82 while the field keeps 29.825.
  const Case cases[] = {
      {R"({"paid_cny":"59","balance_remaining_cny":120.5,"out_trade_no":"W1"})",
       R"({"done":true,"message":"预约完成，已从储值卡扣除 ¥59.00，余额 ¥120.50","outTradeNo":"W1","amountCny":59.0})"},
      {R"({"paid_cny":29.825,"balance_remaining_cny":"0"})",
       R"({"done":true,"message":"预约完成，已从储值卡扣除 ¥29.82，余额 ¥0.00","outTradeNo":"","amountCny":29.825})"},
      {R"({"paid_cny":59})", R"({"done":true,"message":"预约完成","outTradeNo":"","amountCny":59.0})"},
      {R"({"balance_remaining_cny":5,"out_trade_no":7})",
       R"({"done":true,"message":"预约完成","outTradeNo":"","amountCny":null})"},
      {"not json", R"({"done":true,"message":"预约完成","outTradeNo":"","amountCny":null})"},
  };
  for (const auto& c : cases) {
    // Without this, requests()[0] below would still be the request of the first case.
    server.clear_requests();
    server.on("POST", "/api/bookings/payment/wallet-pay", Reply::json(200, c.answer));
    auto result = booking::book(app, request("wallet"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(serialize(result.value()), c.written) << c.answer;
    EXPECT_EQ(server.requests()[0].body, kBookBody);
  }
  // The last wallet answers had no usable order number, so an empty id is the one that would match
  // if the wallet route had remembered its order.
  EXPECT_EQ(booking::reopen_pay(app, "").error(), "支付页已失效，请重新预约。")
      << "the wallet opens no pay page";
}

// The shell sets the process locale from the environment; a decimal-comma locale must not reach
// the amounts in the wallet message. The locale is built for the test and used on this thread only.
TEST_F(BookingPayment, WalletMessageKeepsTheDecimalPointUnderACommaLocale) {
  TempDir dir;
  // The charmap defines U+002C alone, as byte 0x2c, because the comma is the one character the
  // locale source refers to.
  std::ofstream(dir.path() / "comma.map") << "<code_set_name> COMMA\n<mb_cur_max> 1\n<mb_cur_min> 1\n"
                                             "CHARMAP\n<U002C> \\x2c COMMA\nEND CHARMAP\n";
  std::ofstream(dir.path() / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                             "grouping -1\nEND LC_NUMERIC\n";
  // Only the numeric category is defined, so localedef complains about the others; -c writes it anyway.
  std::string build =
      "cd '" + dir.path().string() + "' && localedef -c -i comma.src -f ./comma.map ./comma >/dev/null 2>&1";
  (void)std::system(build.c_str());
  // newlocale returns a null locale on failure, so null stands for "not built" in the check
  // further down.
  locale_t comma = nullptr;
  {
    // glibc keeps the parsed LOCPATH in an allocation of its own, which the leak checker would report.
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler not_ours;
#endif
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    // glibc looks for locales under LOCPATH, which is why the variable is set just around this
    // call. With no base locale given, the categories outside LC_NUMERIC come from the "C" locale.
    comma = newlocale(LC_NUMERIC_MASK, "comma", static_cast<locale_t>(0));
    ::unsetenv("LOCPATH");
  }
  // The exit status of localedef is ignored above; a missing tool or a failed build shows up here
  // as a null locale and skips the test.
  if (!comma) GTEST_SKIP() << "localedef could not build a test locale";
  // uselocale switches the calling thread only and returns the locale it had, which is needed to
  // switch back.
  locale_t before = uselocale(comma);

  connect_as("tok");
  server.on("POST", "/api/bookings/payment/wallet-pay",
            Reply::json(200, R"({"paid_cny":59,"balance_remaining_cny":"120.5"})"));
  // The balance is the string "120.5", so the decimal point matters both ways: a reader that
  // follows the locale would stop at the point, and a writer that follows it would print 120,50.
  auto result = booking::book(app, request("wallet"));
  // The old locale comes back before the first assertion, since a failed ASSERT returns from the
  // test and would leave this thread on the comma locale. The switch must also precede freelocale,
  // because a locale still in use must not be freed.
  uselocale(before);
  freelocale(comma);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->message, "预约完成，已从储值卡扣除 ¥59.00，余额 ¥120.50");
}

TEST_F(BookingPayment, GatewayPaymentOpensThePayPage) {
  connect_as("tok");
  // Of the four links, qrcode is the one to be opened: payurl has a weixin scheme, jump_url spells
  // its scheme in capitals, and submit_url gives way to qrcode. The amount is read from the string
  // "29.9" in gateway_pay_cny, which goes before the fee of 39.
  server.on("POST", "/api/bookings/payment/create", Reply::json(200, R"({"out_trade_no":"T1",
    "payurl":"weixin://wxpay/x","jump_url":"HTTPS://pay.example.com/a","qrcode":"https://pay.example.com/q?id=1&s=%2F",
    "submit_url":"https://other.example.com/","gateway_pay_cny":"29.9","fee_cny":39})"));
  auto result = booking::book(app, request("wxpay"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      serialize(result.value()),
      R"({"done":false,"message":"已打开支付页面，付款完成后回到这里","outTradeNo":"T1","amountCny":29.9})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(
      reqs[0].body,
      R"({"child_account":"kid01","child_name":"小明","contact_phone":"13800001111","pay_type":"wxpay",)"
      R"("promise_accepted":true,"slot_id":7})");
  // The query must arrive as one argument with its & and its %2F untouched, or the pay page would
  // get a different address.
  EXPECT_EQ(opened(1), (std::vector<std::vector<std::string>>{{"https://pay.example.com/q?id=1&s=%2F"}}));

  // The last page opened can be opened again, also after its order was cancelled; others not.
  server.on("POST", "/api/bookings/payment/cancel-order", Reply::json(200, "{}"));
  // cancel_order asks for the order's status after its POST, so both handlers are needed for it to
  // succeed.
  server.on("GET", "/api/bookings/payment/status/T1",
            Reply::json(200, R"({"status":"cancelled","paid":false})"));
  ASSERT_TRUE(booking::cancel_order(app, "T1").ok());
  ASSERT_TRUE(commands::booking_reopen_pay(app, "T1").ok());
  // The count runs from the start of the test: one start from book and one from the reopening.
  EXPECT_EQ(opened(2).size(), 2u);
  EXPECT_EQ(booking::reopen_pay(app, "T2").error(), "支付页已失效，请重新预约。");
  EXPECT_EQ(booking::reopen_pay(app, "").error(), "支付页已失效，请重新预约。");
}

TEST_F(BookingPayment, GatewayAnswersWithoutAUsableLink) {
  connect_as("tok");
  struct Case {
    const char* answer;
    std::string error;
  };
  const Case cases[] = {
      {R"({"out_trade_no":"T1"})", "约课平台没有返回支付链接，请稍后重试。"},
      {R"({"payurl":"","qrcode":"ftp://x","submit_url":12})", "约课平台没有返回支付链接，请稍后重试。"},
      {R"({"payurl":"https://pay.example.com/a b"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https://user:pw@pay.example.com/"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https://pay.example.com\\@evil.example/"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https://pay.example.com/\n"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https://pay.example.com/%zz"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https://pay.example.com:99999/"})", "支付链接格式不对，请稍后重试。"},
      {R"({"payurl":"https:///path"})", "支付链接格式不对，请稍后重试。"},
  };
  for (const auto& c : cases) {
    server.on("POST", "/api/bookings/payment/create", Reply::json(200, c.answer));
    auto result = booking::book(app, request("alipay"));
    ASSERT_FALSE(result.ok()) << c.answer;
    EXPECT_EQ(result.error(), c.error) << c.answer;
  }
  EXPECT_TRUE(opened(0).empty());
  EXPECT_EQ(booking::reopen_pay(app, "").error(), "支付页已失效，请重新预约。")
      << "a refused link is not remembered";
}

TEST_F(BookingPayment, AmountOfAGatewayPayment) {
  connect_as("tok");
  struct Case {
    const char* amounts;
    const char* written;
  };
  // A gateway_pay_cny of 0 is a real amount and does not fall back to the fee. The fee of 39 is
  // used when the gateway amount is absent or unreadable, and null is written when neither can be
  // read.
  const Case cases[] = {{R"("gateway_pay_cny":0,"fee_cny":39)", "0.0"},
                        {R"("fee_cny":"39")", "39.0"},
                        {R"("gateway_pay_cny":"x","fee_cny":39)", "39.0"},
                        {R"("gateway_pay_cny":null)", "null"}};
  for (const auto& c : cases) {
    server.on("POST", "/api/bookings/payment/create",
              Reply::json(200, std::string(R"({"payurl":"http://pay.example.com/p",)") + c.amounts + "}"));
    auto result = booking::book(app, request("alipay"));
    ASSERT_TRUE(result.ok()) << result.error();
    // amountCny is the last field written, so a suffix running from its key to the closing brace
    // pins down the whole value.
    EXPECT_TRUE(serialize(result.value()).ends_with(std::string("\"amountCny\":") + c.written + "}"))
        << c.amounts;
  }
}

TEST_F(BookingPayment, BrowserThatCannotStart) {
  connect_as("tok");
  // With the handler gone the start itself fails, after the platform has already created the
  // order; book must report that instead of claiming an opened page.
  desktop.remove_handler();
  server.on("POST", "/api/bookings/payment/create",
            Reply::json(200, R"({"payurl":"https://pay.example.com/p","out_trade_no":"T9"})"));
  auto result = booking::book(app, request("alipay"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("打开浏览器失败：")) << result.error();
  // A reason has to follow the prefix; the prefix alone would pass the check before this one.
  EXPECT_GT(result.error().size(), std::string("打开浏览器失败：").size());
  // The order exists on the platform and stays remembered.
  desktop.restore_handler();
  // This can succeed only if the failed book call kept the link under T9. The single recorded
  // start is the reopening.
  ASSERT_TRUE(booking::reopen_pay(app, "T9").ok());
  EXPECT_EQ(opened(1), (std::vector<std::vector<std::string>>{{"https://pay.example.com/p"}}));
}

TEST_F(BookingPayment, PlatformRefusals) {
  connect_as("tok");
  server.on("POST", "/api/bookings/book", Reply::json(409, R"({"error":"名额已满"})"));
  EXPECT_EQ(booking::book(app, request("free")).error(), "名额已满");
  // The body is not valid JSON, so there is no error text to pass on and the message is built from
  // the HTTP status.
  server.on("POST", "/api/bookings/book", Reply::json(500, "oops"));
  EXPECT_EQ(booking::book(app, request("free")).error(), "约课平台返回异常（HTTP 500）");
  // The limit of 300 ms lies well below the 2 s delay of the reply, so the call ends with the
  // timeout text.
  init_site(server.base_url(), 300ms);
  connect_as("tok");
  server.on("POST", "/api/bookings/book", Reply::json(200, "{}").after(2s));
  EXPECT_EQ(booking::book(app, request("free")).error(), "连接约课平台超时，请检查网络后重试。");
  // A 401 has its own text with the BOOKING_AUTH prefix and also drops the stored login, which the
  // last check confirms.
  server.on("POST", "/api/bookings/book", Reply::json(401, "{}"));
  EXPECT_EQ(booking::book(app, request("free")).error(), "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  EXPECT_FALSE(booking().load());
}

TEST_F(BookingPayment, PayStatus) {
  EXPECT_EQ(booking::pay_status(app, "T1").error(), "BOOKING_AUTH:请先连接约课账户。");
  connect_as("tok");
  struct Case {
    const char* answer;
    const char* written;
  };
  // paid is true only for the JSON boolean true; the string "true" and the number 1 read as false,
  // so an odd answer never counts as a payment. A status that is not text becomes "", and so does
  // one from a body that is not JSON, without an error.
  const Case cases[] = {{R"({"status":"paid","paid":true})", R"({"status":"paid","paid":true})"},
                        {R"({"status":"pending","paid":"true"})", R"({"status":"pending","paid":false})"},
                        {R"({"status":3,"paid":1})", R"({"status":"","paid":false})"},
                        {"not json", R"({"status":"","paid":false})"}};
  for (const auto& c : cases) {
    // Both spellings of the path get an answer, so the loop passes either way and the check on the
    // recorded target decides. The id "T 1/x" must go out as T%201%2Fx, since a bare slash would
    // add a path segment.
    server.on("GET", "/api/bookings/payment/status/T 1/x", Reply::json(200, c.answer));
    server.on("GET", "/api/bookings/payment/status/T%201%2Fx", Reply::json(200, c.answer));
    auto status = commands::booking_pay_status(app, "T 1/x");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(serialize(status.value()), c.written);
  }
  EXPECT_EQ(server.requests().back().target, "/api/bookings/payment/status/T%201%2Fx");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");
  server.on("GET", "/api/bookings/payment/status/T1", Reply::json(404, R"({"error":"订单不存在"})"));
  EXPECT_EQ(booking::pay_status(app, "T1").error(), "订单不存在");
}

TEST_F(BookingPayment, CancelOrder) {
  EXPECT_EQ(booking::cancel_order(app, "T1").error(), "BOOKING_AUTH:请先连接约课账户。");
  connect_as("tok");
  // The body is not JSON; the cancel call goes by the status here and then by the order status it
  // fetches.
  server.on("POST", "/api/bookings/payment/cancel-order", Reply::text(200, "whatever"));
  server.on("GET", "/api/bookings/payment/status/T1",
            Reply::json(200, R"({"status":"cancelled","paid":false})"));
  auto ok = commands::booking_cancel_order(app, "T1");
  ASSERT_TRUE(ok.ok()) << ok.error();
  auto reqs = server.requests();
  // Exactly two requests in this order: the cancel POST, then the status GET. A status read first
  // could miss a payment made before the cancel arrived.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"out_trade_no":"T1"})");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
  EXPECT_EQ(reqs[1].target, "/api/bookings/payment/status/T1");

  // Paid between two polls: the order is not reported as withdrawn.
  server.on("GET", "/api/bookings/payment/status/T1", Reply::json(200, R"({"status":"paid","paid":true})"));
  // The POST still answers 200 here, so the refusal comes purely from the status answer.
  auto paid = booking::cancel_order(app, "T1");
  ASSERT_FALSE(paid.ok());
  EXPECT_EQ(paid.error(), "订单已支付，无法取消。请在我的预约中查看。");

  // The status handler still says paid, which would give the longer text above. Getting the
  // platform's own words shows that a refused POST ends the call with its error.
  server.on("POST", "/api/bookings/payment/cancel-order", Reply::json(409, R"({"error":"订单已支付"})"));
  EXPECT_EQ(booking::cancel_order(app, "T1").error(), "订单已支付");
}

}  // namespace
}  // namespace ovix::test
