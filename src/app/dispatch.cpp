#include "app/dispatch.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "announcements/announcements.hpp"
#include "app/commands.hpp"
#include "json/read.hpp"
#include "platform/bridge.hpp"
#include "platform/log.hpp"
#include "types/records_json.hpp"

namespace ovix {

namespace {

using json::Value;
// A command's answer on the wire: its result as JSON, or the user-facing error text.
using Answer = Result<Value>;

// ---- Argument reading, with the bridge's texts.

// The value under `key`, or the missing-key error.
Result<const Value*> lookup(const Value& args, std::string_view cmd, std::string_view key) {
  if (const Value* v = args.find(key)) return v;
  return fail(platform::missing_argument_error(key, cmd));
}

// Reads one argument with the JSON reader; its description of a mismatch is the reason.
template <class T>
Result<T> read_arg(const Value& args, std::string_view cmd, std::string_view key) {
  auto v = lookup(args, cmd, key);
  if (!v) return std::move(v).take_error();
  auto value = json::from_json<T>(**v);
  if (!value) return fail(platform::argument_error(key, cmd, value.error()));
  return std::move(value).value();
}

#define OVIX_ARG(var, type, key)                            \
  auto var##_arg = read_arg<type>(args, cmd, key);          \
  if (!var##_arg) return std::move(var##_arg).take_error(); \
  const type& var = *var##_arg

// Why a text of `length` bytes is refused where at most `most` fit.
std::string too_long(std::size_t length, std::size_t most) {
  return json::invalid_length(length, "a text of at most " + std::to_string(most) + " bytes").text;
}

// A text argument of at most `most` bytes; a longer one is refused like any other bad argument.
#define OVIX_TEXT_ARG(var, key, most) \
  OVIX_ARG(var, std::string, key);    \
  if (var.size() > (most)) return fail(platform::argument_error(key, cmd, too_long(var.size(), most)))

// ---- Answers: a body's typed result through the records' one writer; void answers null.

template <class T>
Answer answer(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return json::to_value(result.value());
}

Answer answer(Result<void> result) {
  if (!result) return std::move(result).take_error();
  return Value();
}

// ---- The table.

using Body = Answer (*)(const AppHandle& app, const Value& args, std::string_view cmd);
// What a command answered at once can answer from memory, or none.
using Known = std::optional<Answer> (*)(const AppHandle& app);

// Commands answered at once are dispatched on the shell's main loop, which must never wait. One
// whose body may wait (a system tool, the credential store) gives `known`: its answer when memory
// holds it; otherwise its body runs as a task and answers when done. Such commands take no
// arguments.
std::optional<Answer> never_known(const AppHandle&) {
  return std::nullopt;
}

// What `body` answers from memory through `known`, which answers the body's own type.
template <auto body, auto known>
std::optional<Answer> from_memory(const AppHandle& app) {
  static_assert(std::is_same_v<decltype(known(app)), std::optional<decltype(body(app))>>);
  auto now = known(app);
  if (!now) return std::nullopt;
  return answer(std::move(*now));
}

// The entry of a command that takes no arguments.
template <auto body>
Answer no_args(const AppHandle& app, const Value&, std::string_view) {
  return answer(body(app));
}

struct Entry {
  std::string_view name;
  bool at_once;
  Body run;
  Known known = nullptr;
};

// The page's side of this table is ui/src/bridge/contract.ts; scripts/check-contract compares them,
// down to each reader's type and the result type of each body's declaration.
// clang-format off
constexpr Entry kTable[] = {
  {"get_session", false, no_args<commands::get_session>},
  {"login", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(account, std::string, "account");
     OVIX_ARG(phone, std::string, "phone");
     return answer(commands::login(a, account, phone)); }},
  {"logout", false, no_args<commands::logout>},
  {"get_account", true, no_args<commands::get_account>},
  {"app_info", true, no_args<commands::app_info>},
  {"launch_game", false, no_args<commands::launch_game>},
  {"get_diagnostics", true, no_args<commands::get_diagnostics>, never_known},
  {"open_user_data", true, no_args<commands::open_user_data>},
  {"native_zoom_supported", true, no_args<commands::native_zoom_supported>, never_known},
  {"get_announcements", false, no_args<commands::get_announcements>},
  {"mark_announcement_read", true, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(id, std::int64_t, "id");
     OVIX_TEXT_ARG(updated_at, "updatedAt", announcements::kMaxUpdatedAt);
     return answer(commands::mark_announcement_read(a, id, updated_at)); }},
  {"mark_all_announcements_read", false, no_args<commands::mark_all_announcements_read>},
  {"get_points", false, no_args<commands::get_points>},
  {"check_in", false, no_args<commands::check_in>},
  {"get_remote_config", true, no_args<commands::get_remote_config>},
  {"get_status", true, no_args<commands::get_status>},
  {"probe", false, no_args<commands::probe>},
  {"start_optimize", false, no_args<commands::start_optimize>},
  {"stop_optimize", false, no_args<commands::stop_optimize>},
  {"get_download", true, no_args<commands::get_download>},
  {"start_download", false, no_args<commands::start_download>},
  {"pause_download", true, no_args<commands::pause_download>},
  {"cancel_download", false, no_args<commands::cancel_download>},
  {"reveal_download", true, no_args<commands::reveal_download>},
  {"open_download", true, no_args<commands::open_download>},
  {"app_update_check", false, no_args<commands::app_update_check>},
  {"app_update_install", false, no_args<commands::app_update_install>},
  {"booking_session", true, no_args<commands::booking_session>, from_memory<commands::booking_session, commands::booking_session_known>},
  {"booking_connect", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(phone, std::string, "phone");
     return answer(commands::booking_connect(a, phone)); }},
  {"booking_week", false, no_args<commands::booking_week>},
  {"booking_book", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(req, BookRequest, "req");
     return answer(commands::booking_book(a, req)); }},
  {"booking_pay_status", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(out_trade_no, std::string, "outTradeNo");
     return answer(commands::booking_pay_status(a, out_trade_no)); }},
  {"booking_reopen_pay", true, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(out_trade_no, std::string, "outTradeNo");
     return answer(commands::booking_reopen_pay(a, out_trade_no)); }},
  {"booking_cancel_order", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(out_trade_no, std::string, "outTradeNo");
     return answer(commands::booking_cancel_order(a, out_trade_no)); }},
  {"booking_mine", false, no_args<commands::booking_mine>},
  {"booking_cancel", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(id, std::int64_t, "id");
     OVIX_ARG(confirm_refund, bool, "confirmRefund");
     return answer(commands::booking_cancel(a, id, confirm_refund)); }},
  {"booking_open_site", false, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(path, std::string, "path");
     return answer(commands::booking_open_site(a, path)); }},
  {"booking_open_meeting", true, [](const AppHandle& a, const Value& args, std::string_view cmd) -> Answer {
     OVIX_ARG(url, std::string, "url");
     return answer(commands::booking_open_meeting(a, url)); }},
};
// clang-format on

#undef OVIX_TEXT_ARG
#undef OVIX_ARG

const Entry* find(std::string_view name) {
  for (const auto& e : kTable)
    if (e.name == name) return &e;
  return nullptr;
}

constexpr auto kNames = [] {
  std::array<std::string_view, std::size(kTable)> names{};
  for (std::size_t i = 0; i < std::size(kTable); ++i) names[i] = kTable[i].name;
  return names;
}();

// A body that throws still answers, or the page would wait for ever.
Answer run_body(const Entry& entry, const AppHandle& app, const Value& args) {
  std::string what;
  try {
    return entry.run(app, args, entry.name);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  OVIX_LOG(error, "ovix::app", "[OVIX] command " + std::string(entry.name) + " failed: " + what);
  return fail("内部错误：命令 " + std::string(entry.name) + " 未能完成（" + what + "）");
}

}  // namespace

bool dispatch_command(const AppHandle& app, platform::CommandCall& call, const Spawn& spawn) {
  const Entry* entry = find(call.name);
  if (!entry) return false;
  if (entry->at_once) {
    auto now = entry->known ? entry->known(app) : std::optional<Answer>(run_body(*entry, app, call.args));
    if (now) {
      call.reply(std::move(*now));
      return true;
    }
  }
  spawn([app, entry, args = call.args, reply = call.reply] { reply(run_body(*entry, app, args)); });
  return true;
}

bool answered_at_once(std::string_view name) {
  const Entry* e = find(name);
  return e && e->at_once;
}

std::span<const std::string_view> command_names() {
  return kNames;
}

}  // namespace ovix
