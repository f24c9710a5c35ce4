// One installer transfer: the link from the service, then the file, resumed from its partial file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "api/client.hpp"
#include "api/records.hpp"
#include "download/download.hpp"
#include "download/part_file.hpp"
#include "download/parts.hpp"
#include "download/record.hpp"
#include "json/json.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "report/report.hpp"
#include "session/session.hpp"

namespace ovix::download {
namespace {

namespace fs = std::filesystem;
namespace http = platform::http;
using parts::Clock;

constexpr const char* kSignInFirst = "请先登录后再下载。";
constexpr const char* kNoLink = "无法获取下载地址。";
constexpr const char* kInterrupted = "下载中断，请检查网络后点继续。已下载的部分会保留。";
constexpr const char* kWrongRange = "下载地址返回的数据位置不对，已保留进度，请稍后点继续重试。";
constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMiB = 1024 * 1024;
// Pieces of the body are gathered and written a megabyte at a time, and at least this often.
// libcurl hands over at most 16 KiB a piece, and copying one costs less than a system call of its
// own (bench/README.md); the piece that fills the buffer, and any from 64 KiB on, is written from
// libcurl's memory together with what is gathered.
constexpr std::size_t kWriteBuffer = 1024 * 1024;
constexpr std::size_t kDirectFrom = 64 * 1024;
constexpr std::chrono::milliseconds kReportEvery{250};

void publish_error(const AppHandle& app, std::string text) {
  record::publish(app, true, [&](DownloadState& s) {
    s.status = "error";
    s.error = std::move(text);
  });
}

// The interruption as the UI shows it: no speed, no estimate, progress kept.
void publish_interrupted(const AppHandle& app, std::optional<std::uint64_t> received = std::nullopt) {
  record::publish(app, true, [&](DownloadState& s) {
    s.status = "error";
    if (received) s.received_bytes = *received;
    s.bytes_per_second = 0;
    s.eta_seconds.reset();
    s.error = kInterrupted;
  });
}

Result<api::InstallerLink> fetch_link(const api::Service& service, const std::string& token) {
  auto reply = api::get(service, "/api/app/installer", token);
  if (!reply.ok()) return fail(kNoLink);
  auto decoded = json::decode<api::InstallerResp>(reply.body);
  if (!decoded) return fail(kNoLink);
  if (!decoded->installer) return fail(decoded->error.value_or(kNoLink));
  auto& link = *decoded->installer;
  // The name becomes a path component and the URL is fetched without further checks.
  if (!parts::is_plain_file_name(link.file_name) || !api::allowed_service_url(link.url)) return fail(kNoLink);
  return std::move(link);
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// What the file request came to, besides the HTTP client's own outcome.
struct Outcome {
  std::optional<std::string> redirect;  // a Location to follow
  std::optional<std::string> error;     // published as status "error" with this text
  std::optional<std::string> write_error;
  bool body_started = false;  // the head was accepted and the partial file opened
  bool stopped = false;       // pause or cancel noticed
  bool stalled = false;       // nothing arrived for the stall limit
  bool oversized = false;     // the body went on past the expected size
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The size check, then the rename into place. `oversized`: the body went on past `total`, so the
// file holds no more than its first `total` bytes and is reported incomplete.
Result<void> finish(const AppHandle& app, const api::InstallerLink& link, const fs::path& part_path,
                    const fs::path& final_path, std::uint64_t total, bool oversized) {
  record::publish(app, true, [](DownloadState& s) { s.status = "verifying"; });
  const std::uint64_t size = size_or_zero(part_path);
  if (total != 0 && (size != total || oversized)) {
    record::publish(app, true, [&](DownloadState& s) {
      s.status = "error";
      s.received_bytes = size;
      s.error = "下载不完整（" + std::to_string(size / kMiB) + " / " + std::to_string(total / kMiB) +
                " MB），已保留进度，点继续可接着下。";
    });
    return {};
  }
  std::error_code ec;
  fs::rename(part_path, final_path, ec);
  if (ec) {
    publish_error(app, ec.message());
    return fail(ec.message());
  }
  const std::string final_text = text::lossy_utf8(final_path.string());
  record::publish(app, true, [&](DownloadState& s) {
    s.status = "done";
    s.received_bytes = s.total_bytes = size;
    s.file_path = final_text;
    s.bytes_per_second = 0;
    s.eta_seconds = 0;
  });
  json::Value props = json::Value::object();
  props.set("bytes", size);
  props.set("fileName", link.file_name);
  app.state<report::Reporter>().track_event("installer_done", std::move(props));
  return {};
}

}  // namespace

Result<void> run_download(const AppHandle& app, const record::Claim& claim) {
  const std::string& device_id = claim.device_id;
  const record::StopFlag& stop = claim.stop;
  auto token = app.state<session::Store>().current_token();
  if (!token) {
    publish_error(app, kSignInFirst);
    return {};
  }
  record::publish(app, true, [](DownloadState& s) {
    s.status = "requesting";
    s.error.reset();
  });

  auto fetched = fetch_link(service_of(app.settings(), device_id), *token);
  if (!fetched) {
    publish_error(app, fetched.error());
    return {};
  }
  const api::InstallerLink link = std::move(fetched).value();

  const fs::path dir = download_dir(app);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    publish_error(app, ec.message());
    return fail(ec.message());
  }
  const fs::path final_path = dir / link.file_name;
  const fs::path part_path = dir / (link.file_name + ".part");
  const std::string final_text = text::lossy_utf8(final_path.string());

  if (link.total_bytes != 0 && fs::is_regular_file(final_path, ec) &&
      size_or_zero(final_path) == link.total_bytes) {
    record::publish(app, true, [&](DownloadState& s) {
      s.status = "done";
      s.file_name = link.file_name;
      s.file_path = final_text;
      s.received_bytes = s.total_bytes = link.total_bytes;
      s.bytes_per_second = 0;
      s.eta_seconds = 0;
    });
    return {};
  }

  // The offset is the size of the very file that is appended to: a size measured before opening
  // may belong to a file that is gone by the time the body arrives.
  PartFile file(kWriteBuffer, kDirectFrom);
  std::uint64_t offset = 0;
  if (auto opened = file.open_existing(part_path))
    offset = *opened;
  else if (errno != ENOENT)
    offset = size_or_zero(part_path);  // there but not writable: opening it again says why
  if (link.total_bytes != 0 && offset > link.total_bytes) {
    // Longer than the installer, so not its beginning: started over.
    OVIX_LOG(info, "ovix::download", "[OVIX] partial file longer than the installer, starting over");
    offset = 0;
  }
  if (offset == 0) file.close();  // a fresh start empties the file when it opens it
  if (claim.hooks.after_offset_taken) claim.hooks.after_offset_taken();
  const bool resuming = offset != 0;
  const std::uint32_t resigns = record::resign_count();
  record::publish(app, true, [&](DownloadState& s) {
    s.status = "downloading";
    s.file_name = link.file_name;
    s.received_bytes = offset;
    s.total_bytes = link.total_bytes;
    s.error.reset();
    s.resign_count = resuming ? resigns + 1 : 0;
  });
  if (!resuming) {
    json::Value props = json::Value::object();
    props.set("totalBytes", link.total_bytes);
    app.state<report::Reporter>().track_event("installer_start", std::move(props));
  }

  // Every byte is there already (the last piece came before a pause or the end of the process):
  // only the check and the rename are left, since the host has no byte to send past the end.
  if (link.total_bytes != 0 && offset == link.total_bytes) {
    file.close();
    return finish(app, link, part_path, final_path, link.total_bytes, false);
  }

  const Tuning& tuning = claim.tuning;
  auto clock = [&tuning] { return tuning.clock ? tuning.clock() : Clock::now(); };
  std::uint64_t total = 0;
  parts::SpeedWindow window;
  parts::SpeedWindow::Figures figures;
  Outcome outcome;
  http::Response response;

  // Speed and time left are worked out for every piece as it arrives. Progress counts only bytes
  // in the file: a buffer not written out for a while is written out first, and every buffer
  // written out is reported, so a pause or a crash never leaves the record ahead of the disk.
  std::uint64_t reported = offset;
  Clock::time_point last_written{};
  auto report_progress = [&](Clock::time_point now, bool flush_now) -> std::optional<std::string> {
    if (file.buffered() != 0 && (flush_now || now - last_written >= kReportEvery)) {
      if (auto failed = file.flush()) return failed;
    }
    if (file.on_disk() == reported) return std::nullopt;
    reported = file.on_disk();
    last_written = now;
    record::publish(app, false, [&](DownloadState& s) {
      s.received_bytes = reported;
      s.total_bytes = total;
      s.bytes_per_second = figures.bytes_per_second;
      s.eta_seconds = figures.eta_seconds;
    });
    return std::nullopt;
  };

  http::StreamHandlers handlers;
  // Polled by the client about once a second even while nothing arrives, so a stop or a
  // silent connection ends the wait.
  Clock::time_point last_activity = clock();
  handlers.keep_going = [&] {
    if (stop->load()) {
      outcome.stopped = true;
      return false;
    }
    const auto now = clock();
    if (now - last_activity > tuning.stall_limit) {
      outcome.stalled = true;
      return false;
    }
    // A slow or stalled body still shows its progress.
    if (outcome.body_started) {
      if (auto failed = report_progress(now, false)) {
        outcome.write_error = "写入失败：" + *failed;
        return false;
      }
    }
    return true;
  };
  handlers.on_head = [&](const http::Response& head) {
    last_activity = clock();
    if (is_redirect(head.status)) {
      if (auto location = head.header("location")) {
        outcome.redirect = *location;
        return false;
      }
    }
    if (resuming && head.status == 200) {
      // The server ignored the range: start over from the first byte.
      file.close();
      std::error_code ignored;
      fs::remove(part_path, ignored);
      offset = 0;
      record::publish(app, true, [](DownloadState& s) { s.received_bytes = 0; });
    } else if (head.status == 206) {
      // Appending anything but the next byte would corrupt the installer.
      auto range = head.header("content-range");
      auto first = range ? parts::content_range_start(*range) : std::nullopt;
      if (!first || *first != offset) {
        outcome.error = kWrongRange;
        return false;
      }
    } else if (head.status != 200) {
      outcome.error = "下载地址返回 HTTP " + std::to_string(head.status) + "。链接可能已过期，请重试。";
      return false;
    }
    total = parts::total_size(link.total_bytes, head, offset);
    if (!file.is_open()) {
      if (auto failed = file.open(part_path, offset != 0)) {
        outcome.error = "无法写入下载文件：" + *failed;
        return false;
      }
    }
    reported = offset;
    last_written = {};
    window.clear();
    figures = {};
    outcome.body_started = true;
    return true;
  };
  handlers.on_data = [&](std::string_view chunk) {
    if (stop->load()) {
      outcome.stopped = true;
      return false;
    }
    const auto now = clock();
    last_activity = now;
    // Nothing past the expected size is written: a body that goes on ends the transfer.
    if (total != 0) {
      const std::uint64_t room = total - std::min(total, file.taken());
      if (chunk.size() > room) {
        chunk = chunk.substr(0, room);
        outcome.oversized = true;
      }
    }
    std::optional<std::string> failed;
    if (!chunk.empty()) {
      failed = file.write(chunk);
      if (!failed) {
        figures = window.add(now, file.taken(), total);
        failed = report_progress(now, false);
      }
    }
    if (failed) {
      outcome.write_error = "写入失败：" + *failed;
      return false;
    }
    if (claim.hooks.after_piece) claim.hooks.after_piece(file.taken());
    return !outcome.oversized;
  };

  std::string url = link.url;
  for (int hops = 0;; ++hops) {
    http::Request request;
    request.url = url;
    request.receive_buffer = tuning.receive_buffer;
    request.ca_file = app.settings().ca_file();
    if (offset != 0) request.headers.emplace_back("range", "bytes=" + std::to_string(offset) + "-");
    outcome.redirect.reset();
    last_activity = clock();
    response = http::stream(request, handlers);
    if (!outcome.redirect) break;
    // Every hop obeys the same rule as the link itself.
    auto next = http::resolve_url(url, *outcome.redirect);
    if (!next || !api::allowed_service_url(*next)) {
      publish_error(app, kNoLink);
      return {};
    }
    if (hops + 1 >= kMaxRedirects) {
      publish_interrupted(app);
      return {};
    }
    url = std::move(*next);
  }

  if (outcome.error) {
    publish_error(app, *outcome.error);
    return {};
  }
  if (outcome.write_error) {
    file.close();
    publish_error(app, *outcome.write_error);
    return {};
  }
  // Whatever arrived before the end or the stop goes to disk and into the record, so a paused or
  // broken transfer resumes from exactly the bytes it reports.
  const auto unwritten = outcome.body_started ? report_progress(clock(), true) : std::nullopt;
  const std::uint64_t kept = file.on_disk();
  file.close();
  if (!outcome.body_started && !outcome.stopped) {
    publish_interrupted(app);
    return {};
  }

  auto reason = record::stop_reason();
  // A pause that came after the last byte has nothing left to stop: the download is finished,
  // and a resume would only ask for a range past the end.
  const bool whole =
      !unwritten && !outcome.oversized && (total != 0 ? kept == total : !outcome.stopped && response.ok());
  if (reason == record::StopReason::pause && whole) reason = record::StopReason::none;
  switch (reason) {
    case record::StopReason::cancel: {
      std::error_code ignored;
      fs::remove(part_path, ignored);
      record::publish(app, true, [](DownloadState& s) { s = record::idle_state(); });
      return {};
    }
    case record::StopReason::pause:
      record::publish(app, true, [](DownloadState& s) {
        s.status = "paused";
        s.bytes_per_second = 0;
        s.eta_seconds.reset();
      });
      return {};
    case record::StopReason::none:
      break;
  }
  if (unwritten) {
    publish_error(app, "写入失败：" + *unwritten);
    return {};
  }

  // Without a known size a broken connection cannot be told from the end of the file.
  const bool broken = outcome.stalled || (!response.ok() && response.failure != http::Failure::aborted);
  if (total == 0 && broken) {
    publish_interrupted(app, size_or_zero(part_path));
    return {};
  }
  return finish(app, link, part_path, final_path, total, outcome.oversized);
}

void start(const AppHandle& app) {
  auto claim = record::claim_transfer();
  if (!claim) return;
  auto result = run_download(app, *claim);
  record::release_transfer();
  if (!result) OVIX_LOG(warn, "ovix_lib::download", "[OVIX] 下载结束（异常路径）：" + result.error());
}

}  // namespace ovix::download
