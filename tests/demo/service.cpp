/*
 * Registers the handlers that play the application's service on a fake server, all working on one
 * ServiceState. Most requests pass through a shared check that records them and compares their
 * bearer token with the current one. Control requests change the state and raise a counter; open
 * live streams poll that counter and tell the application to sync, which then collects queued
 * commands and the configuration. The mutex guards what changes while serving, while ports, base
 * address and installer are set before the handlers are registered. State and recorder are held by
 * reference and must outlive the server.
 */
#include "service.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "support/demo_announcements.hpp"

namespace ovix::demo {

namespace {

using namespace std::chrono_literals;
using test::StreamWriter;

// kPhone with its middle four digits hidden; change the two together.
constexpr const char* kPhoneMasked = "138****8000";
// One text for a wrong account and a wrong phone, so the answer doesn't tell which of them failed.
constexpr const char* kWrongAccount = "账号或手机号不正确，请检查后重试。";
constexpr const char* kExpired = "登录已过期，请重新登录。";

Value account_record() {
  return obj({{"account", Value(kAccount)},
              {"phoneMasked", Value(kPhoneMasked)},
              {"entitlementUntil", Value("2027-12-31")},
              {"benefitNote", Value("演示账号：加速权益有效至 2027-12-31")}});
}

// Takes d.mu itself, and std::mutex can't be locked twice by one thread, so callers must not hold
// it.
Value client_config(ServiceState& d) {
  std::string maintenance;
  {
    std::lock_guard lock(d.mu);
    maintenance = d.maintenance;
  }
  // Both probe targets are this process's own ports. The notice is enabled exactly when its text
  // isn't empty, so pushing an empty maintenance string switches it off.
  return obj(
      {{"adapterId", Value("mock")},
       {"probeTargets", arr({obj({{"host", Value("127.0.0.1")},
                                  {"port", Value(d.service_port)},
                                  {"label", Value("演示节点 · 本机服务")}}),
                             obj({{"host", Value("127.0.0.1")},
                                  {"port", Value(d.booking_port)},
                                  {"label", Value("演示节点 · 本机约课")}})})},
       {"benefitNote", Value("演示账号：加速权益有效至 2027-12-31")},
       {"disclaimer", Value("这是本机演示服务，所有数据均为示例。")},
       {"channelConfig",
        obj({{"demo", Value(true)}, {"gatewayUrl", Value("https://gw.demo.ovix.example/v1")}})},
       {"features", obj({{"optimize", Value(true)},
                         {"booking", Value(true)},
                         {"checkin", Value(true)},
                         {"installer", Value(true)}})},
       {"maintenance", obj({{"enabled", Value(!maintenance.empty())}, {"message", Value(maintenance)}})},
       {"syncSeconds", Value(300)}});
}

// Reads changing fields without locking, so the caller must hold d.mu. Used points are derived:
// 1280 - 860 = 420 at the start, and still 420 after a check-in, which adds the same amount to
// both. todayPoints has to match the award in the check-in handler.
Value points_record(const ServiceState& d) {
  return obj({{"totalPoints", Value(d.total)},
              {"availablePoints", Value(d.available)},
              {"usedPoints", Value(d.total - d.available)},
              {"checkedInToday", Value(d.checked_in)},
              {"todayPoints", Value(10)},
              {"isWeekend", Value(false)},
              {"streakDays", Value(d.streak)},
              {"checkInCount", Value(d.count)},
              {"rewards", arr({obj({{"id", Value(1)},
                                    {"title", Value("游戏皮肤兑换码")},
                                    {"pointsRequired", Value(300)},
                                    {"stock", Value(42)},
                                    {"category", Value("虚拟物品")}}),
                               obj({{"id", Value(2)},
                                    {"title", Value("一节免费外教课")},
                                    {"pointsRequired", Value(1200)},
                                    {"stock", Value(5)},
                                    {"category", Value("课程")}}),
                               obj({{"id", Value(3)},
                                    {"title", Value("定制鼠标垫")},
                                    {"pointsRequired", Value(2000)},
                                    {"stock", Value(0)}})})}});
}

Value announcements(const ServiceState& d) {
  // Tests whether a count was given, not its value, so a count of 0 also replaces the samples.
  if (d.announcement_count) return test::demo_announcements(*d.announcement_count);
  // Newest first, as the service sends them.
  return arr({obj({{"id", Value(103)},
                   {"title", Value("维护预告")},
                   {"body", Value("<p>下周二 02:00–04:00 服务维护。</p>")},
                   {"format", Value("html")},
                   {"level", Value("critical")},
                   {"updatedAt", Value("2026-12-16T01:00:00Z")}}),
              obj({{"id", Value(102)},
                   {"title", Value("周末联机活动")},
                   {"body", Value("本周六 19:00 开放社区联机，欢迎参加。")},
                   {"format", Value("markdown")},
                   {"level", Value("warn")},
                   {"updatedAt", Value("2026-12-15T10:30:00Z")}}),
              obj({{"id", Value(101)},
                   {"title", Value("欢迎使用青屿知学演示版")},
                   {"body", Value("这是一条**演示公告**。登录后可以测速、开启加速、签到和约课。")},
                   {"format", Value("markdown")},
                   {"level", Value("info")},
                   {"updatedAt", Value("2026-12-14T08:00:00Z")}})});
}

}  // namespace

// Returns JSON text, since the state keeps the manifest as text and the update check sends it
// unchanged. The url leads to the handler at the end of serve_service, which answers 404 until a
// package is uploaded.
std::string demo_update_manifest(const std::string& api_base) {
  // Only the offer is shown: the demo has no signed package, so an install stops with an error.
  return dump(obj({{"version", Value("2.1.0")},
                   {"notes", Value("## 演示更新\n- 这是本机演示服务提供的示例版本，用来查看更新提示。")},
                   {"pub_date", Value("2026-12-16T08:00:00Z")},
                   {"url", Value(api_base + "/files/update.tar.gz")},
                   {"signature", Value("ZGVtbyB1cGRhdGUsIG5vdCBzaWduZWQK")}}));
}

void serve_service(FakeServer& s, ServiceState& d, Recorder& rec) {
  // Handlers capture this helper by copy, so it outlives this function; its references lead to the
  // caller's state and recorder. It locks d.mu, so call it before taking that lock. Refused
  // requests are recorded too.
  auto authed = [&d, &rec](const RecordedRequest& r) {
    auto h = r.header("authorization");
    std::string auth = "none";
    if (h) {
      std::lock_guard lock(d.mu);
      // The token is compared before the flag: after a revocation and a new sign-in the old token
      // is "other", while "revoked" means the current token before that sign-in.
      auth = *h != "Bearer " + d.token ? "other" : d.revoked ? "revoked" : "valid";
    }
    rec.record("service", r, auth);
    return auth == "valid";
  };
  s.on("POST", "/demo/revoke", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    {
      std::lock_guard lock(d.mu);
      // The token stays in place so that authed can still recognise it as revoked; the next
      // sign-in replaces it.
      d.revoked = true;
    }
    // Raised after the state has changed, so a client that reacts to the nudge finds the new
    // state.
    ++d.nudges;
    return Reply::json(200, R"({"ok":true})");
  });
  // {"commands": [...], "maintenance": "..."}: queued for the next sync, which a nudge asks for now.
  s.on("POST", "/demo/push", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    auto body = parse_body(r);
    if (!body || !body->is_object()) return Reply::json(400, R"({"ok":false})");
    {
      std::lock_guard lock(d.mu);
      // Commands are added to those still waiting, so two pushes before one sync are both
      // delivered. The maintenance text is replaced instead, and kept if the member is missing or
      // not a string.
      if (const Value* cmds = body->find("commands"); cmds && cmds->is_array())
        for (const auto& c : cmds->as_array()) d.pending_commands.push_back(c);
      if (const Value* m = body->find("maintenance"); m && m->is_string()) d.maintenance = m->as_string();
    }
    ++d.nudges;
    return Reply::json(200, R"({"ok":true})");
  });
  auto expired = [] {
    return Reply::json(401, dump(obj({{"ok", Value(false)}, {"error", Value(kExpired)}})));
  };

  s.on("POST", "/api/auth/login", [&d, &rec](const RecordedRequest& r) {
    // Sign-in needs no token, so authed isn't used; any Authorization header, even a current one,
    // is recorded as "other".
    rec.record("service", r, r.header("authorization") ? "other" : "none");
    auto body = parse_body(r);
    if (!body) return Reply::json(400, R"({"ok":false,"error":"请求格式不正确。"})");
    // Wrong details answer 200 with ok false; 400 is kept for a body that doesn't parse.
    if (text_of(*body, "account") != kAccount || !is_demo_phone(text_of(*body, "phone")))
      return Reply::json(200, dump(obj({{"ok", Value(false)}, {"error", Value(kWrongAccount)}})));
    std::lock_guard lock(d.mu);
    // Only a revoked token is replaced. Signing in again without a revocation returns the same
    // token, so earlier sessions keep working.
    if (d.revoked) {
      d.token = "demo-" + random_hex(24);
      d.revoked = false;
    }
    return Reply::json(
        200, dump(obj({{"ok", Value(true)}, {"token", Value(d.token)}, {"account", account_record()}})));
  });
  s.on("GET", "/api/app/me", [=](const RecordedRequest& r) {
    if (!authed(r)) return Reply::json(401, R"({"ok":false})");
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"account", account_record()}})));
  });
  s.on("GET", "/api/app/config", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return Reply::json(401, R"({"ok":false})");
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"config", client_config(d)}})));
  });
  s.on("POST", "/api/app/sync", [=, &d](const RecordedRequest& r) {
    if (!authed(r))
      return Reply::json(401, dump(obj({{"code", Value("expired")}, {"error", Value(kExpired)}})));
    // Starts as an array so that a sync with nothing queued sends an empty list.
    Value commands = Value::array();
    {
      // This scope must close before client_config below, which locks the same mutex. Commands are
      // moved out and cleared under one lock, so each is handed out once and a push in between
      // can't be lost.
      std::lock_guard lock(d.mu);
      for (auto& c : d.pending_commands) commands.push_back(std::move(c));
      d.pending_commands.clear();
    }
    return Reply::json(200, dump(obj({{"config", client_config(d)}, {"commands", commands}})));
  });
  s.on("POST", "/api/app/commands/result", [=](const RecordedRequest& r) {
    // Called only to record the request and its token state; the answer is the same for a refused
    // token.
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("POST", "/api/app/report", [=](const RecordedRequest& r) {
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("GET", "/api/app/live", [=, &d](const RecordedRequest& r) {
    // The token is checked only when the stream opens. A later revocation leaves it open, so the
    // nudge still gets through and the client's next request meets the 401.
    if (!authed(r)) return Reply::json(401, R"({"ok":false})");
    // A comment now and then so the stream never looks silent; a nudge after /demo/revoke.
    return Reply::streamed([&d](StreamWriter& w) {
      if (!w.write(": connected\n\n")) return;
      // Starts from the current count, so only later nudges are sent. Several within one 250 ms
      // pause become a single event.
      int seen = d.nudges;
      for (int tick = 1;; ++tick) {
        if (!w.pause(250ms)) return;
        if (d.nudges != seen) {
          seen = d.nudges;
          if (!w.write("event: nudge\ndata: {\"reason\":\"command\"}\n\n")) return;
        }
        // 40 ticks of 250 ms make a ping about every 10 seconds. A line starting with a colon is a
        // comment in an event stream, so clients ignore it.
        if (tick % 40 == 0 && !w.write(": ping\n\n")) return;
      }
    });
  });
  s.on("GET", "/api/app/points", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return expired();
    std::lock_guard lock(d.mu);
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"data", points_record(d)}})));
  });
  s.on("POST", "/api/app/checkin", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return expired();
    std::lock_guard lock(d.mu);
    // Nothing here resets checked_in, so only the first check-in of a run awards points: available
    // goes from 860 to 870, total to 1290, streak to 4 and count to 28. A repeat answers with
    // awarded 0 and already true.
    bool already = d.checked_in;
    std::int64_t awarded = 0;
    if (!already) {
      awarded = 10;
      d.checked_in = true;
      d.available += awarded;
      d.total += awarded;
      d.streak += 1;
      d.count += 1;
    }
    // Built after the update and under the same lock, so the reply carries the new totals.
    Value data = points_record(d);
    data.set("awarded", Value(awarded));
    data.set("already", Value(already));
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"data", data}})));
  });
  s.on("GET", "/api/app/announcements", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return expired();
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"announcements", announcements(d)}})));
  });
  s.on("GET", "/api/app/installer", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return expired();
    // The address is built from kInstallerName like the download route below, and totalBytes comes
    // from the same InstallerBody that is served, so the link and the file agree.
    Value link = obj({{"url", Value(d.api_base + "/files/" + kInstallerName)},
                      {"expiresAt", Value(static_cast<std::int64_t>(std::time(nullptr)) + 3600)},
                      {"ttlSeconds", Value(3600)},
                      {"fileName", Value(kInstallerName)},
                      {"totalBytes", Value(static_cast<std::uint64_t>(d.installer.size))},
                      {"displayName", Value("Minecraft Education 演示安装包")}});
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"installer", link}})));
  });
  s.on("GET", std::string("/files/") + kInstallerName, [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, r.header("authorization") ? "other" : "none");
    std::optional<std::size_t> cut_after;
    if (!r.header("range")) {
      std::lock_guard lock(d.mu);
      // Taking the value out makes the cut happen once, and range requests leave it alone. With
      // 1000 set, the first whole download drops after 1000 bytes; a resume with bytes=1000- then
      // gets the rest.
      cut_after = std::exchange(d.drop_after, std::nullopt);
    }
    return installer_reply(d.installer, r, cut_after);
  });
  s.on("POST", "/demo/update-manifest", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    auto body = parse_body(r);
    if (!body || !body->is_object()) return Reply::json(400, R"({"ok":false})");
    std::lock_guard lock(d.mu);
    // The body is kept as received, not written out again from the parsed value, so the update
    // check offers exactly the text that was posted.
    d.update_manifest = body->as_object().empty() ? std::string() : r.body;  // {}: no offer
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("POST", "/demo/update-package", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    std::lock_guard lock(d.mu);
    d.update_package = r.body;
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("GET", "/api/app/update/webview", [=, &d](const RecordedRequest& r) {
    // Checked before the lock because authed takes the same mutex.
    bool ok = authed(r);
    std::lock_guard lock(d.mu);
    // A refused token and a missing offer both answer 204, so the update check reports no update
    // rather than an expired sign-in.
    if (!ok || d.update_manifest.empty()) return Reply::text(204, "", "text/plain");
    return Reply::json(200, d.update_manifest);
  });
  s.on("GET", "/files/update.tar.gz", [=, &d](const RecordedRequest& r) {
    authed(r);
    std::lock_guard lock(d.mu);
    // No package has been uploaded, or the last upload was empty.
    if (d.update_package.empty()) return Reply::text(404, "", "text/plain");
    return Reply::text(200, d.update_package, "application/gzip");
  });
}

}  // namespace ovix::demo
