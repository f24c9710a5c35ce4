#include "optimizer/intent.hpp"

#include <system_error>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "probe/time.hpp"

namespace ovix::optimizer {

namespace {
// The file holds a time stamp and a flag: far less than this. A larger one is damaged.
constexpr std::size_t kIntentFileLimit = 4096;
}  // namespace

std::optional<std::filesystem::path> intent_file(const AppHandle& app) {
  auto dir = app.shell().app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "optimize-intent.json";
}

bool get_optimize_intent(const AppHandle& app) {
  auto path = intent_file(app);
  if (!path) return false;
  auto read = files::read_file(*path, kIntentFileLimit);
  if (read.refused()) OVIX_LOG(warn, "ovix::optimizer", "[OVIX] 读取优化意向失败：" + read.reason);
  if (!read.ok() || !text::is_valid_utf8(read.bytes)) return false;
  auto value = json::parse(read.bytes);
  if (!value || !value->is_object()) return false;
  // Strict like every reader here: a repeated key makes the file unreadable.
  const json::Value* want = nullptr;
  for (const auto& [key, member] : value->as_object()) {
    if (key != "wantOptimize") continue;
    if (want) return false;
    want = &member;
  }
  return want && want->is_bool() && want->as_bool();
}

void set_optimize_intent(const AppHandle& app, bool want) {
  auto path = intent_file(app);
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  json::Value body = json::Value::object();
  body.set("at", probe::now_iso());
  body.set("wantOptimize", want);
  if (auto written = files::write_atomic(*path, json::write(body)); !written)
    OVIX_LOG(warn, "ovix::optimizer", "[OVIX] 写入优化意向失败：" + written.error());
}

}  // namespace ovix::optimizer
