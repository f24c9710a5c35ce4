#pragma once
// A fake download host: plain HTTP/1.1 on 127.0.0.1 over raw sockets, so that every byte of a
// faulty answer is ours (cut connections, stalls, wrong Content-Range, ranges ignored, bodies
// shorter than announced). It serves one file at "/file.bin" with single-range support ("bytes=N-"
// and "bytes=N-M") and, when given them, an ETag and a Last-Modified that If-Range is judged by (a
// mismatch answers the whole file); each request takes the next scripted fault, and once the script
// is used up it answers correctly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovix::test {

struct HostFault {
  enum class Kind {
    none,
    drop,          // cut the connection after `after` body bytes (Content-Length announced in full)
    stall,         // go silent after `after` body bytes until the client leaves or the host stops
    wrong_range,   // 206 whose Content-Range starts 7 bytes past the asked offset
    ignore_range,  // 200 with the whole file although a range was asked
    redirect,      // 302 to `location`
    status,        // this status with an empty body
  };
  Kind kind = Kind::none;
  std::uint64_t after = 0;
  std::string location;
  int status = 0;

  static HostFault drop(std::uint64_t after) { return {Kind::drop, after, {}, 0}; }
  static HostFault stall(std::uint64_t after) { return {Kind::stall, after, {}, 0}; }
  static HostFault wrong_range() { return {Kind::wrong_range, 0, {}, 0}; }
  static HostFault ignore_range() { return {Kind::ignore_range, 0, {}, 0}; }
  static HostFault redirect(std::string location) { return {Kind::redirect, 0, std::move(location), 0}; }
  static HostFault answer(int status) { return {Kind::status, 0, {}, status}; }
};

struct HostRequest {
  std::string path;
  std::optional<std::string> range;     // the Range header as sent
  std::optional<std::string> if_range;  // the If-Range header as sent
  std::optional<std::string> accept_encoding;
};

// What the host serves: the file and its validators (empty: not sent).
struct HostFile {
  std::string content;
  std::string etag;
  std::string last_modified;
};

class DownloadHost {
 public:
  explicit DownloadHost(std::string content) : file_{std::move(content), {}, {}} {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
      throw std::runtime_error("download host: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~DownloadHost() {
    stopping_ = true;
    cv_.notify_all();
    accept_thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listener_);
  }
  DownloadHost(const DownloadHost&) = delete;
  DownloadHost& operator=(const DownloadHost&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return base_url() + "/file.bin"; }

  void push(HostFault fault) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(fault));
  }
  // The body is sent in pieces of this size with this pause between them.
  void set_pacing(std::size_t piece, std::chrono::milliseconds gap) {
    std::lock_guard lock(mu_);
    piece_ = piece;
    gap_ = gap;
  }
  // Runs on the host's thread before each body piece is sent, with the body bytes sent so far.
  void set_before_piece(std::function<void(std::uint64_t sent)> hook) {
    std::lock_guard lock(mu_);
    before_piece_ = std::move(hook);
  }
  // Replaces the file (a new version put on the server).
  void set_file(HostFile file) {
    std::lock_guard lock(mu_);
    file_ = std::move(file);
  }
  // False: a range is served even when If-Range names another version (a server that ignores it).
  void set_honour_if_range(bool honour) {
    std::lock_guard lock(mu_);
    honour_if_range_ = honour;
  }
  // Every 200 and 206 says its body is in this encoding (empty: none); the bytes are the file's.
  void set_content_encoding(std::string encoding) {
    std::lock_guard lock(mu_);
    content_encoding_ = std::move(encoding);
  }
  // False: a range past the end is answered 416 without "Content-Range: bytes */size".
  void set_416_total(bool stated) {
    std::lock_guard lock(mu_);
    total_in_416_ = stated;
  }
  // Chunked bodies (no Content-Length) for the "size not given" cases.
  void set_chunked(bool chunked) {
    std::lock_guard lock(mu_);
    chunked_ = chunked;
  }
  std::vector<HostRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Ends every stall at once (the connection is then cut).
  void release_stalls() {
    release_ = true;
    cv_.notify_all();
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static std::optional<std::string> header(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    auto start = at + 2 + name.size() + 1;
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }

  // Waits until the client has gone or the host stops (or stalls are released).
  void stall(int fd) {
    while (!stopping_ && !release_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[256];
        if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
      }
    }
  }

  void serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stopping_) return;
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    HostRequest req;
    auto sp1 = head.find(' ');
    auto sp2 = head.find(' ', sp1 + 1);
    req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    req.range = header(head, "range");
    req.if_range = header(head, "if-range");
    req.accept_encoding = header(head, "accept-encoding");
    HostFault fault;
    HostFile file;
    bool honour_if_range;
    std::size_t piece;
    std::chrono::milliseconds gap;
    bool chunked;
    std::function<void(std::uint64_t)> before_piece;
    std::string encoding;
    bool total_in_416;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      if (!script_.empty()) {
        fault = script_.front();
        script_.pop_front();
      }
      piece = piece_;
      gap = gap_;
      chunked = chunked_;
      before_piece = before_piece_;
      file = file_;
      honour_if_range = honour_if_range_;
      encoding = content_encoding_;
      total_in_416 = total_in_416_;
    }
    const std::string& content = file.content;
    if (fault.kind == HostFault::Kind::redirect) {
      send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + fault.location +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (fault.kind == HostFault::Kind::status) {
      send_all(fd, "HTTP/1.1 " + std::to_string(fault.status) +
                       " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (req.path != "/file.bin") {
      send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::uint64_t size = content.size();
    // If-Range names the version the client holds: any other gets the whole file.
    const bool same_version = !req.if_range || !honour_if_range ||
                              (!file.etag.empty() && *req.if_range == file.etag) ||
                              (!file.last_modified.empty() && *req.if_range == file.last_modified);
    std::uint64_t from = 0;
    std::uint64_t end = size;  // one past the last byte sent
    std::string status_line = "HTTP/1.1 200 OK\r\n";
    std::string extra;
    if (req.range && same_version && fault.kind != HostFault::Kind::ignore_range) {
      // "bytes=N-" or "bytes=N-M"; that is all the client asks for.
      const std::string spec = req.range->substr(req.range->find('=') + 1);
      from = std::stoull(spec);
      const std::string last = spec.substr(spec.find('-') + 1);
      if (from >= size) {
        send_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\n" +
                         (total_in_416 ? "Content-Range: bytes */" + std::to_string(size) + "\r\n" : "") +
                         "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      if (!last.empty()) end = std::min<std::uint64_t>(size, std::stoull(last) + 1);
      std::uint64_t claimed = fault.kind == HostFault::Kind::wrong_range ? from + 7 : from;
      status_line = "HTTP/1.1 206 Partial Content\r\n";
      extra = "Content-Range: bytes " + std::to_string(claimed) + "-" + std::to_string(end - 1) + "/" +
              std::to_string(size) + "\r\n";
    }
    if (!encoding.empty()) extra += "Content-Encoding: " + encoding + "\r\n";
    if (!file.etag.empty()) extra += "ETag: " + file.etag + "\r\n";
    if (!file.last_modified.empty()) extra += "Last-Modified: " + file.last_modified + "\r\n";
    std::string response_head =
        status_line + extra + "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (chunked)
      response_head += "Transfer-Encoding: chunked\r\n\r\n";
    else
      response_head += "Content-Length: " + std::to_string(end - from) + "\r\n\r\n";
    if (!send_all(fd, response_head)) return;

    std::uint64_t sent = 0;
    std::uint64_t pos = from;
    const bool limited = fault.kind == HostFault::Kind::drop || fault.kind == HostFault::Kind::stall;
    while (pos < end) {
      std::uint64_t n = std::min<std::uint64_t>(piece, end - pos);
      if (limited) {
        if (sent >= fault.after) break;
        n = std::min<std::uint64_t>(n, fault.after - sent);
      }
      if (before_piece) before_piece(sent);
      std::string_view body(content.data() + pos, n);
      bool ok = chunked ? send_all(fd, to_hex(n) + "\r\n") && send_all(fd, body) && send_all(fd, "\r\n")
                        : send_all(fd, body);
      if (!ok) return;
      pos += n;
      sent += n;
      if (gap.count() > 0 && pos < end) {
        std::unique_lock lock(mu_);
        if (cv_.wait_for(lock, gap, [this] { return stopping_.load(); })) return;
      }
    }
    if (limited && pos < end) {
      if (fault.kind == HostFault::Kind::stall) stall(fd);
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    if (chunked) send_all(fd, "0\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    stall(fd);  // let the client read to the end and close first
  }

  static std::string to_hex(std::uint64_t n) {
    char out[32];
    std::snprintf(out, sizeof out, "%llx", static_cast<unsigned long long>(n));
    return out;
  }

  HostFile file_;
  bool honour_if_range_ = true;
  std::string content_encoding_;
  bool total_in_416_ = true;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> release_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HostFault> script_;
  std::vector<HostRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread accept_thread_;
  std::size_t piece_ = 64 * 1024;
  std::chrono::milliseconds gap_{0};
  bool chunked_ = false;
  std::function<void(std::uint64_t)> before_piece_;
};

}  // namespace ovix::test
