#include "optimizer/intent.hpp"

#include <string>

#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "probe/time.hpp"

namespace ovix::optimizer {

namespace {
// The file holds a time stamp and a flag: far less than this. A larger one is damaged.
constexpr std::size_t kIntentFileLimit = 4096;

// optimize-intent.json. The time stamp is never read back, so "at" may hold any value.
struct IntentFile {
  json::Value at;  // when the wish was written, as an ISO time
  bool want_optimize = false;
};

constexpr auto json_form(json::Of<IntentFile>) {
  return json::record<IntentFile>("IntentFile", json::defaulted("at", &IntentFile::at),
                                  json::field("wantOptimize", &IntentFile::want_optimize));
}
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
  auto intent = json::decode_object<IntentFile>(read.bytes);
  return intent && intent->want_optimize;
}

void set_optimize_intent(const AppHandle& app, bool want) {
  auto path = intent_file(app);
  if (!path) return;
  (void)files::make_folders(path->parent_path());  // a failure is the write's to report
  const std::string text = json::write(json::write_record(IntentFile{probe::now_iso(), want}));
  if (auto written = files::write_atomic(*path, text); !written)
    OVIX_LOG(warn, "ovix::optimizer", "[OVIX] 写入优化意向失败：" + written.error());
}

}  // namespace ovix::optimizer
