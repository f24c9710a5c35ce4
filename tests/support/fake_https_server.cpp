/*
 * Runs an httplib server on its own thread and answers each request from a table of routes. Every
 * method handler leads to Impl::handle, which records the request, picks a route, calls its
 * handler and turns the Reply into a plain body, a sized or chunked stream, or a cut connection.
 * One mutex guards the routes, the record and the stop flag, and one condition variable wakes both
 * delayed replies and tests waiting for requests. Routes may be added while the server is running.
 */
#include "fake_https_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/text.hpp"
#include "test_ca.hpp"

namespace ovix::test {
namespace {

// Ports are stored in network byte order. Other socket families, such as Unix sockets, give -1 and
// so match no real port.
int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The descriptor of the accepted connection from `remote_port` to our `local_port`.
int find_connection(int local_port, int remote_port) {
  // Looks through the process's own open descriptors. Both ports must match, because a client in
  // the same process has a socket too: with server port 4000 and client port 50000, ours is local
  // 4000 and peer 50000, the client's the reverse.
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers.
    if (!end || *end != '\0' || fd < 0) continue;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    // A listening socket has no peer, so it drops out here even though its local port matches.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (port_of(local) == local_port && port_of(peer) == remote_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(d);
  return found;
}

// httplib adds these entries to the request's headers itself; the client did not send them, so
// they stay out of the record.
bool is_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::dropped(std::chrono::milliseconds delay) {
  Reply r;
  r.drop = true;
  r.delay = delay;
  return r;
}

Reply Reply::streamed(std::function<void(StreamWriter&)> writer, std::string content_type,
                      std::optional<std::size_t> length) {
  Reply r;
  r.stream = std::move(writer);
  r.content_type = std::move(content_type);
  r.content_length = length;
  return r;
}

Reply Reply::ranged_body(std::size_t length,
                         std::function<void(std::size_t, std::size_t, StreamWriter&)> writer,
                         std::string content_type) {
  Reply r;
  r.ranged = std::move(writer);
  r.content_type = std::move(content_type);
  r.content_length = length;
  return r;
}

Reply Reply::endless(std::string head, std::string unit, std::chrono::milliseconds pause,
                     std::shared_ptr<std::atomic<std::size_t>> written) {
  return streamed(
      [head = std::move(head), unit = std::move(unit), pause, written](StreamWriter& w) {
        std::string piece = unit;
        // Without a pause the unit is repeated up to at least 64 KiB, to avoid a write for each
        // small unit. The unit must not be empty, since it is all that makes the piece grow.
        if (pause.count() == 0)
          while (piece.size() < 64 * 1024) piece += unit;
        auto sent = [&](std::string_view s) {
          if (!w.write(s)) return false;
          // Counts a piece after its write succeeded, so a refused one is left out.
          if (written) *written += s.size();
          return true;
        };
        if (!sent(head)) return;
        while (sent(piece))
          if (pause.count() > 0 && !w.pause(pause)) return;
      },
      "application/json");
}

Reply Reply::ones(std::size_t bytes) {
  // n is the number of ones, and the body takes 2 * n + 1 bytes. For 10 bytes n is 5 and the body
  // is "[1,1,1,1,1]", 11 bytes; for 0 or 1 it is "[1]", 3 bytes.
  const std::size_t n = std::max<std::size_t>(1, bytes / 2);  // "[1" + ",1" * (n-1) + "]"
  return streamed(
      [n](StreamWriter& w) {
        if (!w.write("[1")) return;
        std::string piece;
        for (int i = 0; i < 32 * 1024; ++i) piece += ",1";
        // Counts the ",1" pairs still to write; a piece holds 32768 of them. With 40000 left, the
        // first write takes 32768 pairs and the second the other 7232.
        std::size_t left = n - 1;
        while (left > 0) {
          std::size_t k = std::min(left, piece.size() / 2);
          if (!w.write(std::string_view(piece).substr(0, 2 * k))) return;
          left -= k;
        }
        w.write("]");
      },
      "application/json", 2 * n + 1);
}

struct FakeServer::Impl {
  Mode mode = Mode::https;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards the record, both route tables and `stopping`.
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<RecordedRequest> recorded;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::map<std::pair<std::string, std::string>, Handler> prefix_routes;
  bool stopping = false;

  // Sleeps unless the server stops first; true when the full time passed.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    // A new request signals the same condition variable; the predicate then sends the wait back to
    // sleep until the deadline.
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }
  bool is_stopping() const {
    std::lock_guard lock(mu);
    return stopping;
  }

  // A TLS request carries its connection, so the descriptor can be asked for directly; a plain one
  // is found by its ports. The answer may be -1, which callers check before using it.
  int connection_fd(const httplib::Request& req) const {
    if (req.ssl) return SSL_get_fd(req.ssl);
    return find_connection(port, req.remote_port);
  }

  void handle(const httplib::Request& req, httplib::Response& res);
};

namespace {

// Joins a handler's writer to httplib's sink. Once a write has failed or the connection was
// dropped, every later write is refused, and broken() tells the content provider not to end the
// body normally.
class SinkWriter : public StreamWriter {
 public:
  SinkWriter(httplib::DataSink& sink, std::function<bool(std::chrono::milliseconds)> pause,
             std::function<bool()> stopping, int fd)
      : sink_(sink), pause_(std::move(pause)), stopping_(std::move(stopping)), fd_(fd) {}
  bool write(std::string_view chunk) override {
    if (failed_ || dropped_ || stopping_()) return false;
    if (!sink_.write(chunk.data(), chunk.size())) {
      failed_ = true;
      return false;
    }
    written_ += chunk.size();
    return true;
  }
  bool pause(std::chrono::milliseconds how_long) override { return pause_(how_long); }
  void drop() override {
    // Shuts the connection down but leaves the descriptor open, because httplib still owns it and
    // closes it later.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    dropped_ = true;
  }
  bool broken() const { return failed_ || dropped_; }
  std::size_t written() const { return written_; }

 private:
  httplib::DataSink& sink_;
  std::function<bool(std::chrono::milliseconds)> pause_;
  std::function<bool()> stopping_;
  int fd_;
  bool failed_ = false;
  bool dropped_ = false;
  std::size_t written_ = 0;
};

}  // namespace

void FakeServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  for (const auto& [k, v] : req.headers)
    if (!is_pseudo_header(k)) rec.headers.emplace_back(k, v);
  rec.body = req.body;

  Handler handler;
  {
    // The handler is copied under the lock and called after it is released, so a slow handler
    // holds up no other request and may itself call the server's methods.
    std::lock_guard lock(mu);
    recorded.push_back(rec);
    // A HEAD request uses the GET routes, while the handler still sees "HEAD" in the recorded
    // method.
    const std::string method = rec.method == "HEAD" ? std::string("GET") : rec.method;
    if (auto it = routes.find({method, rec.path}); it != routes.end()) {
      handler = it->second;
    } else {
      std::size_t best = 0;
      // The longest matching prefix wins: /api/app/ beats /api/ for /api/app/me. The >= lets an
      // empty prefix match while `best` is still 0.
      for (const auto& [key, h] : prefix_routes)
        if (key.first == method && rec.path.starts_with(key.second) && key.second.size() >= best) {
          best = key.second.size();
          handler = h;
        }
    }
  }
  // Wakes wait_for_requests() before the handler runs, so a test can act while the reply is still
  // pending.
  cv.notify_all();
  if (!handler) {
    res.status = 404;
    return;
  }
  Reply reply = handler(rec);
  // The delay comes before the drop check, so a dropped reply can also keep the client waiting
  // first.
  if (reply.delay.count() > 0) pause(reply.delay);
  const int fd = connection_fd(req);
  if (reply.drop) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    res.status = 500;
    return;
  }
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  if (!reply.stream && !reply.ranged) {
    res.set_content(reply.body, reply.content_type);
    return;
  }
  if (reply.content_length) {
    auto body = reply.ranged;
    // A later offset writes nothing, which the length check below turns into a cut connection.
    if (!body)  // a plain stream has no offset: only a request from the start gets it
      body = [fn = reply.stream](std::size_t offset, std::size_t, StreamWriter& w) {
        if (offset == 0) fn(w);
      };
    // Shared, so that every copy of the callback sees the same flag.
    auto started = std::make_shared<bool>(false);
    res.set_content_provider(
        *reply.content_length, reply.content_type,
        [this, body, fd, started](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (std::exchange(*started, true)) return false;  // the writer runs once
          SinkWriter w(
              sink, [this](std::chrono::milliseconds d) { return pause(d); },
              [this] { return is_stopping(); }, fd);
          body(offset, length, w);
          if (w.broken()) return false;
          // A body shorter than announced is cut off: 60 bytes written of 100 leave the client
          // with a truncated download.
          if (w.written() < length) {
            w.drop();
            return false;
          }
          return true;
        });
  } else {
    res.set_chunked_content_provider(reply.content_type,
                                     [this, fn = reply.stream, fd](std::size_t, httplib::DataSink& sink) {
                                       SinkWriter w(
                                           sink, [this](std::chrono::milliseconds d) { return pause(d); },
                                           [this] { return is_stopping(); }, fd);
                                       fn(w);
                                       if (w.broken()) return false;
                                       // Sends the final chunk. A broken stream returns before
                                       // this, so the client can tell that the body is incomplete.
                                       sink.done();
                                       return true;
                                     });
  }
}

FakeServer::FakeServer(Mode mode, const TestCa* ca) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (mode == Mode::https) {
    const TestCa& c = ca ? *ca : TestCa::shared();
    auto ssl = std::make_unique<httplib::SSLServer>(c.server_cert.c_str(), c.server_key.c_str());
    if (!ssl->is_valid()) throw std::runtime_error("fake server: TLS set-up failed");
    impl_->server = std::move(ssl);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl_->server;
  // Each delayed or streamed reply occupies a thread until it ends, so up to 32 can be in progress
  // together.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection, so that dropping a connection affects no other request.
  s.set_keep_alive_max_count(1);
  s.set_keep_alive_timeout(1);
  Impl* impl = impl_.get();
  // Captures the Impl by plain pointer; stop() joins the thread before the destructor releases it.
  auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Patch(".*", h);
  s.Delete(".*", h);
  s.Options(".*", h);
  // Binding happens on the calling thread, so the port is known, and a failure can be thrown,
  // before the listening thread starts.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // Gives the listening loop up to about a second (500 * 2 ms) to start.
  for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeServer::~FakeServer() {
  stop();
}

void FakeServer::stop() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping && !impl_->thread.joinable()) return;
    // The flag must be set and signalled before the join: otherwise a reply in a long pause, or an
    // endless stream, would keep the thread busy. A repeated call after the join returns early
    // above.
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeServer::port() const {
  return impl_->port;
}

std::string FakeServer::base_url() const {
  return std::string(impl_->mode == Mode::https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeServer::on(std::string method, std::string path, Reply reply) {
  // The handler returns a fresh copy of the reply for each request.
  on(std::move(method), std::move(path), Handler([reply](const RecordedRequest&) { return reply; }));
}

void FakeServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->prefix_routes[{std::move(method), std::move(prefix)}] = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeServer::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded)
    if (r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeServer::count(std::string_view path) const {
  return requests(path).size();
}

void FakeServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  // Counts requests since the last clear_requests(), and returns at once when enough are already
  // there; false means the time ran out.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

}  // namespace ovix::test
