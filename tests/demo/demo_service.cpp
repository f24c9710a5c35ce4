// A stand-alone demo of the service and of the booking platform on 127.0.0.1, with sample data:
// one account, announcements, points and rewards, a configuration whose probe targets are on
// this machine, an installer file and a lesson week. scripts/run starts it for people trying the
// application; the end-to-end tests start it with --record to see what the application sent.
//
//   ovix-demo-service [--https] [--record FILE] [--ready FILE] [--drop-installer-after BYTES]
//                     [--announcements N] [--slots N]
//
// Once both servers listen it prints (and writes to --ready FILE) lines "key=value": api, booking,
// account, phone, and with --https ca (the test CA to trust) and cert (the servers' certificate).
// It runs until SIGINT or SIGTERM. --announcements N and --slots N replace the sample announcements
// and lessons with N made-up ones (every lesson on Monday), for measuring long lists.
// Control endpoints for tests: POST /demo/revoke refuses the session token from then on; POST
// /demo/push {"commands": [...], "maintenance": "..."} queues remote commands for the next sync and
// sets the maintenance notice (both nudge the open event streams); POST /demo/update-manifest
// {...} makes the update check offer that manifest ({} withdraws it), and POST /demo/update-package (raw bytes) is
// what GET /files/update.tar.gz serves. The booking site's pages (/quick, /promise) report what
// they could reach to POST /demo/site-report, which is only recorded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"
#include "json/value.hpp"
#include "support/fake_https_server.hpp"
#include "support/test_ca.hpp"

namespace {

using ovix::json::Value;
using ovix::test::FakeServer;
using ovix::test::RecordedRequest;
using ovix::test::Reply;
using ovix::test::StreamWriter;
using namespace std::chrono_literals;

constexpr const char* kAccount = "demo@ovix.example";
constexpr const char* kPhone = "13800138000";
constexpr const char* kPhoneMasked = "138****8000";
constexpr const char* kWrongAccount = "账号或手机号不正确，请检查后重试。";
constexpr const char* kExpired = "登录已过期，请重新登录。";
constexpr const char* kInstallerName = "MinecraftEducation-Demo.dmg";
constexpr std::size_t kInstallerBytes = 4 * 1024 * 1024 + 123;

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

std::string dump(const Value& v) { return ovix::json::write(v); }

Value obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Value v = Value::object();
  for (const auto& [k, val] : members) v.set(k, val);
  return v;
}

Value arr(std::initializer_list<Value> items) {
  Value v = Value::array();
  for (const auto& i : items) v.push_back(i);
  return v;
}

std::string random_hex(std::size_t n) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) out += digits[static_cast<unsigned char>(in.get()) % 16];
  return out;
}

// Monday of next week, as the booking platform names weeks: every demo lesson lies ahead, so
// there is always something to book, whatever the day.
std::string next_monday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  int ahead = 7 - (tm.tm_wday + 6) % 7;
  now += static_cast<std::time_t>(ahead) * 86400;
  ::localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A fixed pseudo-random file, the same on every run, so a download can be compared byte for byte.
std::string installer_bytes() {
  std::string data(kInstallerBytes, '\0');
  std::uint32_t x = 0x2545F491u;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return data;
}

class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void record(const char* server, const RecordedRequest& r, const std::string& auth) {
    if (path_.empty()) return;
    Value line = obj({{"server", Value(server)},
                      {"method", Value(r.method)},
                      {"target", Value(r.target)},
                      {"path", Value(r.path)},
                      {"auth", Value(auth)},
                      {"device", Value(r.header("x-ovix-device").value_or(""))},
                      {"range", Value(r.header("range").value_or(""))},
                      {"body", Value(r.body.size() > 4096 ? r.body.substr(0, 4096) : r.body)}});
    std::lock_guard lock(mu_);
    std::ofstream out(path_, std::ios::app);
    out << dump(line) << '\n';
  }

 private:
  std::mutex mu_;
  std::string path_;
};

struct Demo {
  std::mutex mu;
  std::string token = "demo-" + random_hex(24);
  std::string booking_token = "bk-" + random_hex(24);
  std::int64_t available = 860;
  std::int64_t total = 1280;
  bool checked_in = false;
  std::int64_t streak = 3;
  std::int64_t count = 27;
  std::set<std::int64_t> booked;
  int service_port = 0;
  int booking_port = 0;
  std::string api_base;
  std::string installer;
  // --drop-installer-after N: the first whole-file download is cut after N bytes.
  std::optional<std::size_t> drop_after;
  // --announcements N, --slots N: that many made-up ones instead of the samples.
  std::optional<std::size_t> announcement_count;
  std::optional<std::size_t> slot_count;
  // POST /demo/revoke: the session token is refused from now on, and open event streams nudge a sync.
  std::atomic<bool> revoked{false};
  std::atomic<int> nudges{0};
  // POST /demo/push: remote commands for the next sync and the maintenance notice (guarded by mu).
  std::vector<Value> pending_commands;
  std::string maintenance;
  // POST /demo/update-manifest and /demo/update-package (guarded by mu); no manifest: 204.
  std::string update_manifest;
  std::string update_package;
};

Value account_record() {
  return obj({{"account", Value(kAccount)},
              {"phoneMasked", Value(kPhoneMasked)},
              {"entitlementUntil", Value("2027-12-31")},
              {"benefitNote", Value("演示账号：加速权益有效至 2027-12-31")}});
}

Value client_config(Demo& d) {
  std::string maintenance;
  {
    std::lock_guard lock(d.mu);
    maintenance = d.maintenance;
  }
  return obj({{"adapterId", Value("mock")},
              {"probeTargets", arr({obj({{"host", Value("127.0.0.1")},
                                         {"port", Value(d.service_port)},
                                         {"label", Value("演示节点 · 本机服务")}}),
                                    obj({{"host", Value("127.0.0.1")},
                                         {"port", Value(d.booking_port)},
                                         {"label", Value("演示节点 · 本机约课")}})})},
              {"benefitNote", Value("演示账号：加速权益有效至 2027-12-31")},
              {"disclaimer", Value("这是本机演示服务，所有数据均为示例。")},
              {"channelConfig", obj({{"demo", Value(true)}, {"gatewayUrl", Value("https://gw.demo.ovix.example/v1")}})},
              {"features", obj({{"optimize", Value(true)},
                                {"booking", Value(true)},
                                {"checkin", Value(true)},
                                {"installer", Value(true)}})},
              {"maintenance", obj({{"enabled", Value(!maintenance.empty())}, {"message", Value(maintenance)}})},
              {"syncSeconds", Value(300)}});
}

Value points_record(const Demo& d) {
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

// N made-up announcements of every level and format, newest first.
Value many_announcements(std::size_t n) {
  static const char* levels[] = {"info", "warn", "critical"};
  Value list = Value::array();
  for (std::size_t i = 0; i < n; ++i) {
    std::time_t at = 1'797'000'000 - static_cast<std::time_t>(i) * 3'600;
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    list.push_back(obj({{"id", Value(static_cast<std::int64_t>(1000 + i))},
                        {"title", Value("演示公告 " + std::to_string(i + 1))},
                        {"body", Value("第 " + std::to_string(i + 1) + " 条**演示公告**的正文。")},
                        {"format", Value(i % 5 == 4 ? "html" : "markdown")},
                        {"level", Value(levels[i % 3])},
                        {"updatedAt", Value(when)}}));
  }
  return list;
}

Value announcements(const Demo& d) {
  if (d.announcement_count) return many_announcements(*d.announcement_count);
  return arr({obj({{"id", Value(101)},
                   {"title", Value("欢迎使用青屿知学演示版")},
                   {"body", Value("这是一条**演示公告**。登录后可以测速、开启加速、签到和约课。")},
                   {"format", Value("markdown")},
                   {"level", Value("info")},
                   {"updatedAt", Value("2026-12-14T08:00:00Z")}}),
              obj({{"id", Value(102)},
                   {"title", Value("周末联机活动")},
                   {"body", Value("本周六 19:00 开放社区联机，欢迎参加。")},
                   {"format", Value("markdown")},
                   {"level", Value("warn")},
                   {"updatedAt", Value("2026-12-15T10:30:00Z")}}),
              obj({{"id", Value(103)},
                   {"title", Value("维护预告")},
                   {"body", Value("<p>下周二 02:00–04:00 服务维护。</p>")},
                   {"format", Value("html")},
                   {"level", Value("critical")},
                   {"updatedAt", Value("2026-12-16T01:00:00Z")}})});
}

std::optional<Value> parse_body(const RecordedRequest& r) {
  auto v = ovix::json::parse(r.body);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

std::string text_of(const Value& v, const char* key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

void serve_service(FakeServer& s, Demo& d, Recorder& rec) {
  auto authed = [&d, &rec](const RecordedRequest& r) {
    auto h = r.header("authorization");
    std::string auth = !h ? "none" : (*h == "Bearer " + d.token ? (d.revoked ? "revoked" : "valid") : "other");
    rec.record("service", r, auth);
    return auth == "valid";
  };
  s.on("POST", "/demo/revoke", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    d.revoked = true;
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
      if (const Value* cmds = body->find("commands"); cmds && cmds->is_array())
        for (const auto& c : cmds->as_array()) d.pending_commands.push_back(c);
      if (const Value* m = body->find("maintenance"); m && m->is_string()) d.maintenance = m->as_string();
    }
    ++d.nudges;
    return Reply::json(200, R"({"ok":true})");
  });
  auto expired = [] { return Reply::json(401, dump(obj({{"ok", Value(false)}, {"error", Value(kExpired)}}))); };

  s.on("POST", "/api/auth/login", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, r.header("authorization") ? "other" : "none");
    auto body = parse_body(r);
    if (!body) return Reply::json(400, R"({"ok":false,"error":"请求格式不正确。"})");
    if (text_of(*body, "account") != kAccount || text_of(*body, "phone") != kPhone)
      return Reply::json(200, dump(obj({{"ok", Value(false)}, {"error", Value(kWrongAccount)}})));
    std::lock_guard lock(d.mu);
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"token", Value(d.token)}, {"account", account_record()}})));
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
    if (!authed(r)) return Reply::json(401, dump(obj({{"code", Value("expired")}, {"error", Value(kExpired)}})));
    Value commands = Value::array();
    {
      std::lock_guard lock(d.mu);
      for (auto& c : d.pending_commands) commands.push_back(std::move(c));
      d.pending_commands.clear();
    }
    return Reply::json(200, dump(obj({{"config", client_config(d)}, {"commands", commands}})));
  });
  s.on("POST", "/api/app/commands/result", [=](const RecordedRequest& r) {
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("POST", "/api/app/report", [=](const RecordedRequest& r) {
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("GET", "/api/app/live", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return Reply::json(401, R"({"ok":false})");
    // A comment now and then so the stream never looks silent; a nudge after /demo/revoke.
    return Reply::streamed([&d](StreamWriter& w) {
      if (!w.write(": connected\n\n")) return;
      int seen = d.nudges;
      for (int tick = 1;; ++tick) {
        if (!w.pause(250ms)) return;
        if (d.nudges != seen) {
          seen = d.nudges;
          if (!w.write("event: nudge\ndata: {\"reason\":\"command\"}\n\n")) return;
        }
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
    Value link = obj({{"url", Value(d.api_base + "/files/" + kInstallerName)},
                      {"expiresAt", Value(static_cast<std::int64_t>(std::time(nullptr)) + 3600)},
                      {"ttlSeconds", Value(3600)},
                      {"fileName", Value(kInstallerName)},
                      {"totalBytes", Value(static_cast<std::uint64_t>(kInstallerBytes))},
                      {"displayName", Value("Minecraft Education 演示安装包")}});
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"installer", link}})));
  });
  s.on("GET", std::string("/files/") + kInstallerName, [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, r.header("authorization") ? "other" : "none");
    if (r.header("range")) {
      // The server library cuts the body to the asked range and writes Content-Range.
      Reply reply = Reply::text(206, d.installer, "application/octet-stream");
      return reply;
    }
    // Paced, so the progress shows for a moment.
    const std::string* data = &d.installer;
    std::size_t limit = data->size();
    {
      std::lock_guard lock(d.mu);
      if (d.drop_after) limit = std::min(*d.drop_after, limit);
      d.drop_after.reset();
    }
    return Reply::streamed(
        [data, limit](StreamWriter& w) {
          constexpr std::size_t chunk = 128 * 1024;
          for (std::size_t off = 0; off < limit; off += chunk) {
            if (!w.write(std::string_view(*data).substr(off, std::min(chunk, limit - off)))) return;
            if (!w.pause(15ms)) return;
          }
          if (limit < data->size()) w.drop();
        },
        "application/octet-stream", data->size());
  });
  s.on("POST", "/demo/update-manifest", [&d, &rec](const RecordedRequest& r) {
    rec.record("service", r, "none");
    auto body = parse_body(r);
    if (!body || !body->is_object()) return Reply::json(400, R"({"ok":false})");
    std::lock_guard lock(d.mu);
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
    bool ok = authed(r);
    std::lock_guard lock(d.mu);
    if (!ok || d.update_manifest.empty()) return Reply::text(204, "", "text/plain");
    return Reply::json(200, d.update_manifest);
  });
  s.on("GET", "/files/update.tar.gz", [=, &d](const RecordedRequest& r) {
    authed(r);
    std::lock_guard lock(d.mu);
    if (d.update_package.empty()) return Reply::text(404, "", "text/plain");
    return Reply::text(200, d.update_package, "application/gzip");
  });
}

Value slot(std::int64_t id, int day, const char* start, const char* end, const char* title, const char* tier,
           int capacity, int booked) {
  return obj({{"id", Value(id)},
              {"day_of_week", Value(day)},
              {"start_time", Value(start)},
              {"end_time", Value(end)},
              {"title", Value(title)},
              {"tier", Value(tier)},
              {"max_capacity", Value(capacity)},
              {"booked_count", Value(booked)}});
}

// The booking site's page. Its script looks for a way into the application (the shell client, the
// message channel, our page scheme), tries each, and reports what happened with the token the
// application handed over, so a test can see it from outside the window.
std::string site_page() {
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

void serve_booking(FakeServer& s, Demo& d, Recorder& rec) {
  auto authed = [&d, &rec](const RecordedRequest& r) {
    auto h = r.header("authorization");
    std::string auth = !h ? "none" : (*h == "Bearer " + d.booking_token ? "valid" : "other");
    rec.record("booking", r, auth);
    return auth == "valid";
  };
  auto refused = [] { return Reply::json(401, R"({"error":"登录已失效"})"); };

  for (const char* page : {"/", "/quick", "/promise"}) {
    s.on("GET", page, [&rec](const RecordedRequest& r) {
      rec.record("booking", r, "none");
      return Reply::text(200, site_page(), "text/html; charset=utf-8");
    });
  }
  s.on("POST", "/demo/site-report", [=](const RecordedRequest& r) {
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("POST", "/api/auth/login", [&d, &rec](const RecordedRequest& r) {
    rec.record("booking", r, "none");
    auto body = parse_body(r);
    if (!body || text_of(*body, "email") != kAccount || text_of(*body, "phone") != kPhone)
      return Reply::json(401, R"({"error":"邮箱或手机号不正确"})");
    return Reply::json(200, dump(obj({{"token", Value(d.booking_token)}})));
  });
  s.on("GET", "/api/bookings/active-week", [&rec](const RecordedRequest& r) {
    rec.record("booking", r, r.header("authorization") ? "other" : "none");
    return Reply::json(200, dump(obj({{"week_start", Value(next_monday())}})));
  });
  s.on("GET", "/api/bookings/slots", [=, &d](const RecordedRequest& r) {
    bool ok = authed(r);
    if (r.header("authorization") && !ok) return refused();
    Value bookings = Value::array();
    std::lock_guard lock(d.mu);
    if (ok)
      for (auto id : d.booked) bookings.push_back(obj({{"slot_id", Value(id)}, {"is_mine", Value(true)}}));
    Value slots = arr({slot(201, 1, "19:00:00", "19:45:00", "周一外教带玩", "native_free", 12, 5),
                       slot(202, 3, "18:30:00", "19:15:00", "周三开口场", "beginner", 10, 10),
                       slot(203, 5, "20:00:00", "20:45:00", "周五沉浸场", "immersion", 8, 3),
                       slot(204, 6, "10:00:00", "11:00:00", "周六社区联机", "", 30, 12)});
    if (d.slot_count) {
      static const char* tiers[] = {"native_free", "beginner", "immersion", ""};
      slots = Value::array();
      for (std::size_t i = 0; i < *d.slot_count; ++i) {
        char start[16];
        std::snprintf(start, sizeof start, "%02zu:%02zu:00", 8 + i / 60 % 14, i % 60);
        std::string title = "演示场次 " + std::to_string(i + 1);
        slots.push_back(slot(static_cast<std::int64_t>(10'000 + i), 1, start, "23:00:00", title.c_str(),
                             tiers[i % 4], 12, static_cast<int>(i % 12)));
      }
    }
    return Reply::json(200, dump(obj({{"slots", slots}, {"bookings", bookings}})));
  });
  s.on("GET", "/api/bookings/check-permission", [=](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    return Reply::json(200, dump(obj({{"can_book", Value(true)},
                                       {"is_sunday", Value(true)},
                                       {"is_in_window", Value(true)},
                                       {"booking_window_label", Value("周日 20:00-22:00")},
                                       {"week_booking_count", Value(1)},
                                       {"weekly_booking_limit", Value(3)}})));
  });
  s.on("GET", "/api/wallet", [=](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    return Reply::json(200, R"({"summary":{"stored_balance_sum_cny":"88.50"}})");
  });
  s.on("GET", "/api/bookings/my-bookings", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    Value list = Value::array();
    std::lock_guard lock(d.mu);
    for (auto id : d.booked)
      list.push_back(obj({{"id", Value(900 + id)},
                          {"week_start", Value(next_monday())},
                          {"day_of_week", Value(1)},
                          {"start_time", Value("19:00:00")},
                          {"end_time", Value("19:45:00")},
                          {"title", Value("周一外教带玩")},
                          {"slot_tier", Value("native_free")},
                          {"child_name", Value("小屿")},
                          {"meeting_url", Value("https://meeting.tencent.com/dm/demo")},
                          {"channel_password", Value("1234")}}));
    return Reply::json(200, dump(obj({{"bookings", list}})));
  });
  s.on("POST", "/api/bookings/book", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    auto body = parse_body(r);
    const Value* id = body ? body->find("slot_id") : nullptr;
    if (!id || !id->is_number()) return Reply::json(400, R"({"error":"缺少课程"})");
    std::lock_guard lock(d.mu);
    d.booked.insert(static_cast<std::int64_t>(id->as_double()));
    return Reply::json(200, R"({"ok":true})");
  });
  s.on("POST", "/api/bookings/payment/wallet-pay", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    auto body = parse_body(r);
    const Value* id = body ? body->find("slot_id") : nullptr;
    if (!id || !id->is_number()) return Reply::json(400, R"({"error":"缺少课程"})");
    std::lock_guard lock(d.mu);
    d.booked.insert(static_cast<std::int64_t>(id->as_double()));
    return Reply::json(200, R"({"out_trade_no":"DEMO20261216001","paid_cny":59,"balance_remaining_cny":29.5})");
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool https = false;
  std::string record_path, ready_path;
  std::optional<std::size_t> drop_after, announcement_count, slot_count;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--https") {
      https = true;
    } else if (a == "--record" && i + 1 < argc) {
      record_path = argv[++i];
    } else if (a == "--ready" && i + 1 < argc) {
      ready_path = argv[++i];
    } else if (a == "--drop-installer-after" && i + 1 < argc) {
      drop_after = std::stoul(argv[++i]);
    } else if (a == "--announcements" && i + 1 < argc) {
      announcement_count = std::stoul(argv[++i]);
    } else if (a == "--slots" && i + 1 < argc) {
      slot_count = std::stoul(argv[++i]);
    } else {
      std::cerr << "usage: ovix-demo-service [--https] [--record FILE] [--ready FILE] [--drop-installer-after BYTES]"
                   " [--announcements N] [--slots N]\n";
      return 2;
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  Recorder recorder(record_path);
  Demo demo;
  demo.installer = installer_bytes();
  demo.drop_after = drop_after;
  demo.announcement_count = announcement_count;
  demo.slot_count = slot_count;
  const auto mode = https ? FakeServer::Mode::https : FakeServer::Mode::http;
  FakeServer service(mode);
  FakeServer booking(mode);
  demo.service_port = service.port();
  demo.booking_port = booking.port();
  demo.api_base = service.base_url();
  serve_service(service, demo, recorder);
  serve_booking(booking, demo, recorder);

  std::ostringstream info;
  info << "api=" << service.base_url() << "\n"
       << "booking=" << booking.base_url() << "\n"
       << "account=" << kAccount << "\n"
       << "phone=" << kPhone << "\n";
  if (https)
    info << "ca=" << ovix::test::TestCa::shared().ca_cert.string() << "\n"
         << "cert=" << ovix::test::TestCa::shared().server_cert.string() << "\n";
  if (!ready_path.empty()) {
    // Written whole, then renamed, so a reader never sees half of it.
    std::string tmp = ready_path + ".tmp";
    {
      std::ofstream out(tmp);
      out << info.str();
    }
    std::filesystem::rename(tmp, ready_path);
  }
  std::cout << info.str() << std::flush;

  while (!g_stop) std::this_thread::sleep_for(100ms);
  service.stop();
  booking.stop();
  return 0;
}
