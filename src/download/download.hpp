#pragma once
// The installer download: one download record for the process (held by Downloads), at most one
// transfer at a time, a resumable transfer into "<data folder>/downloads" through "<name>.part",
// and a push of the record (events::push_download) after every change (progress at most once
// every 250 ms, every other change at once).
//
// The installer URL, and every redirect it takes, must be https, or http on loopback only. The
// file request follows ten redirects, each Location resolved as libcurl resolves it and each hop
// asked for the same range; an eleventh ends the transfer with a text of its own, the partial file
// kept. The file name from the service is one plain path component without control characters. A 206 reply
// is appended only when its Content-Range starts at the offset asked for and it is of the file
// that began the partial file: its validator (validator.hpp) is sent as If-Range and must match,
// and without one the answer's size must be the one expected; anything else is asked for whole
// again. A refused certificate is told as such (api::certificate_refused_text). A connection that stays
// silent for the stall limit counts as interrupted; pause and cancel take effect within about a
// second even while the connection is stalled. The partial file is written a megabyte at a time
// (and at least every 250 ms); progress, a pause and an error count only the bytes on disk, and a
// resume starts from the size of the very file it appends to. Speed and time left are worked out
// for every piece as it arrives. Nothing past the expected size is written. A link whose size the
// server contradicts (in its Content-Range or Content-Length, or by a longer body) ends the
// transfer and leaves no partial file; a partial file longer than the link's size is started
// over; one of exactly that size whose validator says the file is that long (also what a pause
// after the last byte would leave), or one the server answers 416 for its own size, is only checked
// and moved into place. A 416 that states no size is settled by asking for the partial file's last
// byte (with If-Range): the same byte of a file of that size and version makes the partial file
// whole, any other file is started over. The file is asked for as its own bytes (Accept-Encoding:
// identity): an answer in any other Content-Encoding is refused with a text that names it, and
// nothing of it is written. The downloads folder, and every folder made on the way to it, is synced
// in its parent when made; the installer is synced before that rename and its folder after it,
// before "done" is published, and a validator left without its partial file beside a whole
// installer is removed. A cancel overlapping a start either removes the partial file before the start
// looks at it or stops the transfer. Pushes leave in the record's order, an outdated one never
// after a newer one, so the page's last push is the record.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::download {

// Points where a test holds the download up to widen a race between the commands and a
// transfer. The program leaves them empty.
struct Hooks {
  // cancel(), with no transfer running, is about to remove the partial file.
  std::function<void()> before_partial_removed;
  // A transfer has taken its resume offset and has not yet asked for the file.
  std::function<void()> after_offset_taken;
  // A copy of the record is about to be pushed to the page; the record's lock is no longer held.
  std::function<void(const DownloadState&)> before_push;
  // A piece of the body has arrived and is about to be taken (before the transfer reads its
  // clock); `taken`: the installer's bytes received before it.
  std::function<void(std::uint64_t taken)> before_piece;
  // A transfer has taken a piece of the body; `taken`: the installer's bytes received so far.
  std::function<void(std::uint64_t taken)> after_piece;
};

// Transfer settings. The defaults are the product's; tests shorten the stall limit or run the
// download on a clock of their own.
struct Tuning {
  // A connection that delivers nothing for this long counts as interrupted.
  std::chrono::milliseconds stall_limit{30000};
  // libcurl's receive buffer for the installer file.
  std::size_t receive_buffer = 1024 * 1024;
  // The download's clock (speed, throttling, stalls); empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The download's process-wide state: the record the page sees, whether a transfer runs and how
// to stop it, and how far the pushes to the page have got. Set-up makes one with the device id;
// the commands and the transfer reach it through app.state<Downloads>().
class Downloads {
 public:
  using Clock = std::chrono::steady_clock;
  using StopFlag = std::shared_ptr<std::atomic<bool>>;
  enum class StopReason : std::uint8_t { none = 0, pause = 1, cancel = 2 };

  // The idle record, no transfer running; the first progress push is never held back.
  explicit Downloads(std::string device_id, Hooks hooks = {}, Tuning tuning = {});
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  const std::string& device_id() const { return device_id_; }
  const Hooks& hooks() const { return hooks_; }
  const Tuning& tuning() const { return tuning_; }
  // The download's clock: the tuning's, else the steady clock.
  Clock::time_point now() const { return tuning_.clock ? tuning_.clock() : Clock::now(); }

  // A copy of the current record.
  DownloadState state() const;

  // While "downloading": stops the transfer as a pause (the partial file stays).
  void pause();

  // A running transfer is stopped as a cancellation (it removes its partial file); otherwise the
  // partial file of the recorded installer is removed and the idle state published.
  void cancel(const AppHandle& app);

  // The finished installer's path when it is still there; otherwise the record is reset to idle
  // with the moved-file message (published) and none is answered.
  std::optional<std::string> ensure_file_still_there(const AppHandle& app);

  // ---- for the transfer

  // Applies `change` to the record and pushes a copy (events::push_download), unless `force` is
  // false and the last push was less than 250 ms ago.
  void publish(const AppHandle& app, bool force, const std::function<void(DownloadState&)>& change);
  // The start guard: when no transfer runs and the status is not "requesting", marks a transfer
  // as running with no stop reason and answers its fresh stop flag.
  std::optional<StopFlag> claim_transfer();
  // The transfer has ended: not running, no stop reason.
  void release_transfer();
  std::uint32_t resign_count() const;
  StopReason stop_reason() const;

 private:
  struct Copy;
  Copy copy_locked();
  void reset(const AppHandle& app, DownloadState state);
  void push(const AppHandle& app, const Copy& copy);

  const std::string device_id_;
  const Hooks hooks_;
  const Tuning tuning_;

  // Taken before mu_ by a start's claim and by a cancel's removal of the partial file, so that no
  // transfer takes the file's size and then loses the file; mu_ itself is held only to copy the
  // record, never across the disk, so the page's at-once commands never wait on it.
  std::mutex claim_mu_;
  mutable std::mutex mu_;
  DownloadState record_;
  Clock::time_point last_emit_;
  StopFlag stop_flag_;
  bool running_ = false;
  StopReason stop_reason_ = StopReason::none;
  // Numbers the copies taken for the page, in the record's order (under mu_).
  std::uint64_t copies_taken_ = 0;

  // Pushes go out one at a time, and a copy older than one already pushed is dropped: the copies
  // are taken under the record's lock but pushed after it, so a late push (a cancel's idle state
  // behind a start that ran to its end) must not be the page's last word.
  std::mutex push_mu_;
  std::uint64_t last_pushed_ = 0;
};

// "<application data folder>/downloads" (the private temporary folder when the shell has none);
// not created here.
std::filesystem::path download_dir(const AppHandle& app);

// The transfer task that start_download spawns: does nothing while a transfer runs or the status
// is "requesting"; otherwise runs one transfer to its end, reporting everything through the record.
void start(const AppHandle& app);

// Shows the installer in the file manager, or resets the record when it is gone. The product's
// macOS terms say Finder ("open -R"); here it is opener::reveal of platform/opener.hpp.
void reveal(const AppHandle& app);

// When done: opens the installer with its default application ("open" in the product's macOS
// terms, opener::open here), or resets the record when it is gone. Only a disk image (".dmg", in
// any case) is opened; any other file is revealed instead, and the record says so in its error.
void open(const AppHandle& app);

}  // namespace ovix::download
