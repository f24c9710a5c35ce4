// One installer transfer: the link from the service, then the file, resumed from its partial file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "api/client.hpp"
#include "api/records.hpp"
#include "download/download.hpp"
#include "download/part_file.hpp"
#include "download/parts.hpp"
#include "download/validator.hpp"
#include "json/json.hpp"
#include "platform/fs.hpp"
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
constexpr const char* kSizesDisagree = "下载链接标明的大小与服务器上的文件不一致，已停止下载，请稍后重试。";
constexpr const char* kEncoded =
    "下载服务器以本应用无法使用的形式（{}）发送了安装包，已停止下载，请稍后重试。";
constexpr const char* kTooManyRedirects = "下载地址重定向次数过多，无法下载。已保留进度，请稍后点继续重试。";
// Redirects followed for the file; the answer after the last of them ends the transfer.
constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMiB = 1024 * 1024;
// Pieces of the body are gathered and written a megabyte at a time, and at least this often.
// libcurl hands over at most 16 KiB a piece, and copying one costs less than a system call of its
// own (bench/README.md); the piece that fills the buffer, and any from 64 KiB on, is written from
// libcurl's memory together with what is gathered.
constexpr std::size_t kWriteBuffer = 1024 * 1024;
constexpr std::size_t kDirectFrom = 64 * 1024;
constexpr std::chrono::milliseconds kReportEvery{250};

Result<api::InstallerLink> fetch_link(const api::Service& service, const std::string& token) {
  auto reply = api::get(service, "/api/app/installer", token);
  if (auto refused = api::way_refused_text(reply)) return fail(std::move(*refused));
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
  bool restart = false;       // the answer is of another version than the partial file: ask for all
  bool disagree = false;      // the link and the server state different sizes
  bool whole = false;         // a 416 says the partial file already holds the whole file
  bool probe = false;         // a 416 states no size: the partial file's last byte is asked for
  bool probed = false;        // that byte is on its way, of a file of the partial file's size
  bool body_started = false;  // the head was accepted and the partial file opened
  bool stopped = false;       // pause or cancel noticed
  bool stalled = false;       // nothing arrived for the stall limit
  bool oversized = false;     // the body went on past the expected size
};

std::string status_text(long status) {
  return "下载地址返回 HTTP " + std::to_string(status) + "。链接可能已过期，请重试。";
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One transfer, from the link to its end. The members are what its steps share: the link and its
// paths, the partial file and the offset it resumes from, and what the file request came to.
class Transfer {
 public:
  Transfer(const AppHandle& app, Downloads& downloads, Downloads::StopFlag stop)
      : app_(app),
        downloads_(downloads),
        hooks_(downloads.hooks()),
        tuning_(downloads.tuning()),
        stop_(std::move(stop)),
        file_(kWriteBuffer, kDirectFrom) {}

  Result<void> run() {
    if (auto ended = request_link()) return std::move(*ended);
    if (auto ended = prepare()) return std::move(*ended);
    if (auto ended = resume()) return std::move(*ended);
    if (auto ended = fetch()) return std::move(*ended);
    return conclude();
  }

 private:
  // A step's outcome. None: the next step follows; else the transfer ends with this result.
  using Step = std::optional<Result<void>>;
  static Step end(Result<void> result = {}) { return result; }

  void publish(bool force, const std::function<void(DownloadState&)>& change) {
    downloads_.publish(app_, force, change);
  }

  void publish_error(std::string text) {
    publish(true, [&](DownloadState& s) {
      s.status = "error";
      s.error = std::move(text);
    });
  }

  // The installer in place, `size` bytes long.
  void publish_done(std::uint64_t size) {
    const std::string final_text = text::lossy_utf8(final_path_.string());
    publish(true, [&](DownloadState& s) {
      s.status = "done";
      s.file_name = link_.file_name;
      s.file_path = final_text;
      s.received_bytes = s.total_bytes = size;
      s.bytes_per_second = 0;
      s.eta_seconds = 0;
    });
  }

  // A transfer that ended before the file, as the UI shows it: no speed, no estimate, progress kept.
  void publish_interrupted(std::optional<std::uint64_t> received = std::nullopt,
                           const char* text = kInterrupted) {
    publish(true, [&](DownloadState& s) {
      s.status = "error";
      if (received) s.received_bytes = *received;
      s.bytes_per_second = 0;
      s.eta_seconds.reset();
      s.error = text;
    });
  }

  Step request_link() {
    auto token = app_.state<session::Store>().current_token();
    if (!token) {
      publish_error(kSignInFirst);
      return end();
    }
    publish(true, [](DownloadState& s) {
      s.status = "requesting";
      s.error.reset();
    });
    auto fetched = fetch_link(service_of(app_.settings(), downloads_.device_id()), *token);
    if (!fetched) {
      publish_error(fetched.error());
      return end();
    }
    link_ = std::move(fetched).value();
    return std::nullopt;
  }

  // The folder and the paths; an installer already in place of the link's size is done.
  Step prepare() {
    const fs::path dir = download_dir(app_);
    if (auto made = files::make_folders(dir); !made) {
      publish_error(made.error());
      return end(fail(made.error()));
    }
    final_path_ = dir / link_.file_name;
    part_path_ = dir / (link_.file_name + ".part");
    std::error_code ec;
    if (link_.total_bytes != 0 && fs::is_regular_file(final_path_, ec) &&
        size_or_zero(final_path_) == link_.total_bytes) {
      // A stop between the installer's rename and its validator's removal left a validator of
      // nothing; one beside a partial file is that file's.
      if (!fs::exists(fs::symlink_status(part_path_, ec))) remove_validator(part_path_);
      publish_done(link_.total_bytes);
      return end();
    }
    return std::nullopt;
  }

  // The offset is the size of the very file that is appended to: a size measured before opening
  // may belong to a file that is gone by the time the body arrives.
  Step resume() {
    if (auto opened = file_.open_existing(part_path_))
      offset_ = *opened;
    else if (errno != ENOENT)
      offset_ = size_or_zero(part_path_);  // there but not writable: opening it again says why
    if (offset_ != 0) kept_ = read_validator(part_path_);
    if (link_.total_bytes != 0 && offset_ > link_.total_bytes) {
      // Longer than the installer, so not its beginning: started over.
      OVIX_LOG(info, "ovix::download", "[OVIX] partial file longer than the installer, starting over");
      offset_ = 0;
    }
    if (offset_ == 0) {
      file_.close();  // a fresh start replaces the file when its answer arrives
      kept_.reset();
    }
    if (hooks_.after_offset_taken) hooks_.after_offset_taken();
    resuming_ = offset_ != 0;
    publish_downloading();
    // Every byte is there already (the last piece came before a pause or the end of the process):
    // only the check and the rename are left, since the host has no byte to send past the end. Only
    // the answer that began the file can say it is whole; a link's size alone may cut it short.
    if (link_.total_bytes != 0 && offset_ == link_.total_bytes && kept_ && kept_->total == offset_) {
      file_.close();
      return end(finish(offset_, false));
    }
    return std::nullopt;
  }

  void publish_downloading() {
    const std::uint32_t resigns = downloads_.resign_count();
    publish(true, [&](DownloadState& s) {
      s.status = "downloading";
      s.file_name = link_.file_name;
      s.received_bytes = offset_;
      s.total_bytes = link_.total_bytes;
      s.error.reset();
      s.resign_count = resuming_ ? resigns + 1 : 0;
    });
    if (!resuming_) {
      json::Value props = json::Value::object();
      props.set("totalBytes", link_.total_bytes);
      app_.state<report::Reporter>().track_event("installer_start", std::move(props));
    }
  }

  // The file request and the redirects it follows, the application's only ones: each Location
  // resolved as libcurl resolves it, under the link's own rule (https, or http on loopback), and
  // each hop a request of its own (file_request) that asks the proxy again and carries the same
  // range and validator, and nothing of the session or the device.
  Step fetch() {
    http::StreamHandlers handlers;
    handlers.keep_going = [this] { return keep_going(); };
    handlers.on_head = [this](const http::Response& head) { return on_head(head); };
    handlers.on_data = [this](std::string_view chunk) { return on_data(chunk); };
    reported_ = offset_;
    std::string url = link_.url;
    for (int redirects = 0;;) {
      outcome_.redirect.reset();
      outcome_.restart = outcome_.probe = outcome_.probed = false;
      last_activity_ = now();
      response_ = http::stream(file_request(url), handlers);
      if (outcome_.probed) judge_last_byte();
      if (outcome_.restart) {
        drop_offset();
        continue;
      }
      if (outcome_.probe) {
        probing_ = true;
        continue;
      }
      if (!outcome_.redirect) return std::nullopt;
      // A text of its own, not the network's: asking again meets the same chain.
      if (redirects == kMaxRedirects) {
        publish_interrupted(std::nullopt, kTooManyRedirects);
        return end();
      }
      auto next = http::resolve_url(url, *outcome_.redirect);
      if (!next || !api::allowed_service_url(*next)) {
        publish_error(kNoLink);
        return end();
      }
      ++redirects;
      url = std::move(*next);
    }
  }

  // The range from the offset of the version that began the partial file (or, to learn whether
  // it is whole, its last byte), as the file's own bytes: nothing is decoded, so no encoding will do.
  http::Request file_request(const std::string& url) const {
    http::Request request;
    request.url = url;
    request.receive_buffer = tuning_.receive_buffer;
    request.ca_file = app_.settings().ca_file();
    request.proxy = app_.settings().proxy;  // asked again for each hop
    request.headers.emplace_back("accept-encoding", "identity");
    if (offset_ != 0) {
      const std::string first = std::to_string(probing_ ? offset_ - 1 : offset_);
      request.headers.emplace_back("range", "bytes=" + first + "-" + (probing_ ? first : ""));
      // Another version of the file is answered whole instead of its range.
      if (kept_ && !kept_->if_range().empty()) request.headers.emplace_back("if-range", kept_->if_range());
    }
    return request;
  }

  // Polled by the client about once a second even while nothing arrives, so a stop or a silent
  // connection ends the wait.
  bool keep_going() {
    if (stop_->load()) {
      outcome_.stopped = true;
      return false;
    }
    const auto at = now();
    if (at - last_activity_ > tuning_.stall_limit) {
      outcome_.stalled = true;
      return false;
    }
    // A slow or stalled body still shows its progress.
    if (outcome_.body_started) {
      if (auto failed = report_progress(at, false)) {
        outcome_.write_error = "写入失败：" + *failed;
        return false;
      }
    }
    return true;
  }

  bool on_head(const http::Response& head) {
    last_activity_ = now();
    // A blank Location names no address (resolved, it would be the current folder): the 3xx is
    // the answer, as one without a Location is.
    if (is_redirect(head.status)) {
      if (auto location = head.header("location"); location && !text::is_blank(*location)) {
        outcome_.redirect = *location;
        return false;
      }
    }
    // Only the file's own bytes are the installer: nothing of an encoded body is written.
    if (head.status == 200 || head.status == 206) {
      if (auto encoding = parts::foreign_encoding(head)) {
        outcome_.error = text::fill(kEncoded, {*encoding});
        return false;
      }
    }
    if (probing_ && offset_ != 0 && head.status != 200) return judge_probe(head);
    if (offset_ != 0 && head.status == 416) return judge_not_satisfiable(head);
    if (offset_ != 0 && head.status == 200) {
      // The server ignored the range, or holds another version (If-Range): start over.
      drop_offset();
    } else if (head.status == 206) {
      // Appending anything but the next byte would corrupt the installer.
      auto range = head.header("content-range");
      auto first = range ? parts::content_range_start(*range) : std::nullopt;
      if (!first || *first != offset_) {
        outcome_.error = kWrongRange;
        return false;
      }
    } else if (head.status != 200) {
      outcome_.error = status_text(head.status);
      return false;
    }
    const auto stated = parts::stated_total(head, offset_);
    if (link_.total_bytes != 0 && stated && *stated != link_.total_bytes) {
      outcome_.disagree = true;
      return false;
    }
    if (offset_ != 0 && !same_file(head)) {
      outcome_.restart = true;
      return false;
    }
    total_ = parts::total_size(link_.total_bytes, head, offset_);
    if (!file_.is_open() && !open_partial(head, stated.value_or(0))) return false;
    reported_ = offset_;
    last_written_ = {};
    window_.clear();
    figures_ = {};
    outcome_.body_started = true;
    return true;
  }

  // From the first byte again: the partial file is replaced once an answer for the whole arrives.
  void drop_offset() {
    file_.close();
    offset_ = 0;
    probing_ = false;
    kept_.reset();
    publish(true, [](DownloadState& s) { s.received_bytes = 0; });
  }

  // A 206 continues the partial file when it is of the version that began it: the validator
  // matches and so does the size, or, without a validator, the size is the one expected.
  bool same_file(const http::Response& head) const {
    const auto total = parts::content_range_total(head);
    if (kept_ && !kept_->if_range().empty())
      return !kept_->names_another(head) && (!total || kept_->total == 0 || *total == kept_->total);
    const std::uint64_t expected = kept_ && kept_->total != 0 ? kept_->total : link_.total_bytes;
    return total && expected != 0 && *total == expected;
  }

  // A 416 for the range from the offset. "bytes */N" for the partial file's own size: every byte
  // is there; for a smaller size: the partial file is not the beginning of this file. Without a
  // size (Apache, lighttpd) the last byte tells.
  bool judge_not_satisfiable(const http::Response& head) {
    const auto total = parts::content_range_total(head);
    if (!total)
      outcome_.probe = true;
    else if (link_.total_bytes != 0 && *total != link_.total_bytes)
      outcome_.disagree = true;
    else if (*total == offset_)
      outcome_.whole = true;
    else if (*total < offset_)
      outcome_.restart = true;
    else
      outcome_.error = status_text(416);
    return false;
  }

  // The answer for the partial file's last byte. The byte of a file of the partial file's size, of
  // the version that began it, is compared once it arrives; a file that goes on past it leaves the
  // 416 standing; a size the link contradicts stops the transfer; any other file is started over.
  bool judge_probe(const http::Response& head) {
    if (head.status == 416) {
      outcome_.restart = true;  // shorter than the partial file
      return false;
    }
    if (head.status != 206) {
      outcome_.error = status_text(head.status);
      return false;
    }
    const auto range = head.header("content-range");
    const auto bytes = range ? parts::content_range_bytes(*range) : std::nullopt;
    const auto total = parts::content_range_total(head);
    if (total && link_.total_bytes != 0 && *total != link_.total_bytes) {
      outcome_.disagree = true;
      return false;
    }
    const bool last_byte = bytes && bytes->first == offset_ - 1 && bytes->last == offset_ - 1;
    const bool same_version =
        !kept_ || (!kept_->names_another(head) && (kept_->total == 0 || kept_->total == total));
    if (last_byte && same_version && total && *total > offset_) {
      outcome_.error = status_text(416);
      return false;
    }
    if (!last_byte || !same_version || total != offset_) {
      outcome_.restart = true;
      return false;
    }
    probe_bytes_.clear();
    outcome_.probed = true;
    return true;
  }

  // The probe's byte against the partial file's last one: the same, and the partial file is
  // whole; another, and it is started over. A broken connection is an interruption.
  void judge_last_byte() {
    const bool arrived = probe_bytes_.size() == 1 && response_.ok();
    if (arrived && probe_bytes_.front() == last_byte_on_disk())
      outcome_.whole = true;
    else if (arrived || probe_bytes_.size() > 1)
      outcome_.restart = true;
  }

  std::optional<char> last_byte_on_disk() const {
    std::ifstream in(part_path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_ - 1));
    char byte = 0;
    if (!in.get(byte)) return std::nullopt;
    return byte;
  }

  // A fresh partial file gets its validator before its first byte, and the old file (another
  // version, or one without a validator) goes before that, so the two never belong to different files.
  bool open_partial(const http::Response& head, std::uint64_t stated) {
    if (offset_ == 0) {
      std::error_code ignored;
      // A folder in its place is left for the open to report.
      if (!fs::is_directory(fs::symlink_status(part_path_, ignored))) fs::remove(part_path_, ignored);
      auto validator = validator_of(head, stated);
      auto kept = validator ? write_validator(part_path_, *validator) : Result<void>{};
      if (!validator) remove_validator(part_path_);
      if (!kept) {
        outcome_.error = "无法写入下载文件：" + kept.error();
        return false;
      }
    }
    if (auto failed = file_.open(part_path_, offset_ != 0)) {
      outcome_.error = "无法写入下载文件：" + *failed;
      return false;
    }
    return true;
  }

  bool on_data(std::string_view chunk) {
    if (stop_->load()) {
      outcome_.stopped = true;
      return false;
    }
    if (hooks_.before_piece) hooks_.before_piece(file_.taken());
    const auto at = now();
    last_activity_ = at;
    if (outcome_.probed) {
      probe_bytes_.append(chunk.substr(0, 2));
      return probe_bytes_.size() <= 1;
    }
    // Nothing past the expected size is written: a body that goes on ends the transfer.
    if (total_ != 0) {
      const std::uint64_t room = total_ - std::min(total_, file_.taken());
      if (chunk.size() > room) {
        chunk = chunk.substr(0, room);
        outcome_.oversized = true;
      }
    }
    std::optional<std::string> failed;
    if (!chunk.empty()) {
      failed = file_.write(chunk);
      if (!failed) {
        figures_ = window_.add(at, file_.taken(), total_);
        failed = report_progress(at, false);
      }
    }
    if (failed) {
      outcome_.write_error = "写入失败：" + *failed;
      return false;
    }
    if (hooks_.after_piece) hooks_.after_piece(file_.taken());
    return !outcome_.oversized;
  }

  // Speed and time left are worked out for every piece as it arrives. Progress counts only bytes
  // in the file: a buffer not written out for a while is written out first, and every buffer
  // written out is reported, so a pause or a crash never leaves the record ahead of the disk.
  std::optional<std::string> report_progress(Clock::time_point at, bool flush_now) {
    if (file_.buffered() != 0 && (flush_now || at - last_written_ >= kReportEvery)) {
      if (auto failed = file_.flush()) return failed;
    }
    if (file_.on_disk() == reported_) return std::nullopt;
    reported_ = file_.on_disk();
    last_written_ = at;
    publish(false, [&](DownloadState& s) {
      s.received_bytes = reported_;
      s.total_bytes = total_;
      s.bytes_per_second = figures_.bytes_per_second;
      s.eta_seconds = figures_.eta_seconds;
    });
    return std::nullopt;
  }

  // What the request came to: an error, a stop, a broken connection or the whole body.
  Result<void> conclude() {
    if (outcome_.error) {
      publish_error(*outcome_.error);
      return {};
    }
    if (outcome_.disagree) return give_up_disagreeing();
    if (outcome_.whole) {
      file_.close();
      return finish(offset_, false);
    }
    if (outcome_.write_error) {
      file_.close();
      publish_error(*outcome_.write_error);
      return {};
    }
    // Whatever arrived before the end or the stop goes to disk and into the record, so a paused or
    // broken transfer resumes from exactly the bytes it reports.
    const auto unwritten = outcome_.body_started ? report_progress(now(), true) : std::nullopt;
    const std::uint64_t kept = file_.on_disk();
    file_.close();
    if (!outcome_.body_started && !outcome_.stopped) {
      if (auto refused = api::way_refused_text(response_))
        publish_error(std::move(*refused));
      else
        publish_interrupted();
      return {};
    }
    // A pause that came after the last byte has nothing left to stop: the download is finished,
    // and a resume would only ask for a range past the end.
    const bool whole = !unwritten && !outcome_.oversized &&
                       (total_ != 0 ? kept == total_ : !outcome_.stopped && response_.ok());
    if (auto stopped = settle_stop(whole)) return std::move(*stopped);
    if (unwritten) {
      publish_error("写入失败：" + *unwritten);
      return {};
    }
    // Without a known size a broken connection cannot be told from the end of the file.
    const bool broken = outcome_.stalled || (!response_.ok() && response_.failure != http::Failure::aborted);
    if (total_ == 0 && broken) {
      publish_interrupted(size_or_zero(part_path_));
      return {};
    }
    // More body than the link's size: the file is not the one the link describes.
    if (outcome_.oversized && link_.total_bytes != 0) return give_up_disagreeing();
    return finish(total_, outcome_.oversized);
  }

  // Nothing of a file the link disagrees with is kept: a partial file of the link's size would
  // look whole to a later start.
  Result<void> give_up_disagreeing() {
    file_.close();
    remove_partial();
    publish_error(kSizesDisagree);
    return {};
  }

  // The partial file first, then its validator: a crash between leaves a validator of nothing.
  void remove_partial() {
    std::error_code ignored;
    fs::remove(part_path_, ignored);
    remove_validator(part_path_);
  }

  // A cancel removes the partial file and publishes the idle state; a pause keeps the file.
  Step settle_stop(bool whole) {
    auto reason = downloads_.stop_reason();
    if (reason == Downloads::StopReason::pause && whole) reason = Downloads::StopReason::none;
    switch (reason) {
      case Downloads::StopReason::cancel: {
        remove_partial();
        publish(true, [](DownloadState& s) { s = DownloadState{}; });
        return end();
      }
      case Downloads::StopReason::pause:
        publish(true, [](DownloadState& s) {
          s.status = "paused";
          s.bytes_per_second = 0;
          s.eta_seconds.reset();
        });
        return end();
      case Downloads::StopReason::none:
        break;
    }
    return std::nullopt;
  }

  // The size check, then the rename into place. `oversized`: the body went on past `total`, so
  // the file holds no more than its first `total` bytes and is reported incomplete.
  Result<void> finish(std::uint64_t total, bool oversized) {
    publish(true, [](DownloadState& s) { s.status = "verifying"; });
    const std::uint64_t size = size_or_zero(part_path_);
    if (total != 0 && (size != total || oversized)) {
      publish(true, [&](DownloadState& s) {
        s.status = "error";
        s.received_bytes = size;
        s.error = "下载不完整（" + std::to_string(size / kMiB) + " / " + std::to_string(total / kMiB) +
                  " MB），已保留进度，点继续可接着下。";
      });
      return {};
    }
    // Durable before it is called done: the content before the rename, the rename before the push.
    if (auto synced = files::sync_file(part_path_); !synced) return fail_on_disk(synced.error());
    std::error_code ec;
    fs::rename(part_path_, final_path_, ec);
    if (ec) return fail_on_disk(ec.message());
    if (auto synced = files::sync_folder(final_path_.parent_path()); !synced)
      return fail_on_disk(synced.error());
    remove_validator(part_path_);
    publish_done(size);
    json::Value props = json::Value::object();
    props.set("bytes", size);
    props.set("fileName", link_.file_name);
    app_.state<report::Reporter>().track_event("installer_done", std::move(props));
    return {};
  }

  // A file-system failure at the end: published with the system's text and the task's failure.
  Result<void> fail_on_disk(const std::string& text) {
    publish_error(text);
    return fail(text);
  }

  Clock::time_point now() const { return downloads_.now(); }

  const AppHandle& app_;
  Downloads& downloads_;
  const Hooks& hooks_;
  const Tuning& tuning_;
  const Downloads::StopFlag stop_;

  api::InstallerLink link_;
  fs::path final_path_;
  fs::path part_path_;
  PartFile file_;
  std::uint64_t offset_ = 0;
  bool resuming_ = false;
  // The partial file's last byte is asked for, and what of it arrived.
  bool probing_ = false;
  std::string probe_bytes_;
  // What the answer that began the partial file said of it (none: nothing kept).
  std::optional<Validator> kept_;

  std::uint64_t total_ = 0;
  parts::SpeedWindow window_;
  parts::SpeedWindow::Figures figures_;
  Outcome outcome_;
  http::Response response_;
  // The bytes on disk last reported, and when a buffer was last written out.
  std::uint64_t reported_ = 0;
  Clock::time_point last_written_{};
  Clock::time_point last_activity_{};
};

}  // namespace

void start(const AppHandle& app) {
  Downloads& downloads = app.state<Downloads>();
  auto stop = downloads.claim_transfer();
  if (!stop) return;
  auto result = Transfer(app, downloads, std::move(*stop)).run();
  downloads.release_transfer();
  if (!result) OVIX_LOG(warn, "ovix_lib::download", "[OVIX] 下载结束（异常路径）：" + result.error());
}

}  // namespace ovix::download
