#pragma once
// A real HTTP(S) server on 127.0.0.1 standing in for a remote service. It records every request
// and answers from a script: fixed replies or handlers per method and path, with delays, dropped
// connections and streamed bodies (event streams, downloads).
//
//   test::FakeServer server;                       // HTTPS with the shared test CA
//   request.ca_file = test::trust_test_ca();       // clients trust it
//   server.on("GET", "/api/app/me", test::Reply::json(200, R"({"ok":true})").after(50ms));
//   ... server.base_url() ... server.requests()[0].header("authorization") ...
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix::test {

class TestCa;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  HeaderList headers;  // as received, ordered by name
  std::string body;    // raw bytes
  // First header of that name, without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Writes a streamed body from the handler's thread.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False once the client has gone or the server is stopping.
  virtual bool write(std::string_view chunk) = 0;
  // Sleeps; returns early (false) when the server is stopping.
  virtual bool pause(std::chrono::milliseconds how_long) = 0;
  // Cuts the connection at once, without ending the body.
  virtual void drop() = 0;
};

struct Reply {
  int status = 200;
  HeaderList headers;
  std::string content_type = "application/json";
  std::string body;
  // Waits this long before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Closes the connection without any answer (after the delay).
  bool drop = false;
  // A streamed body instead of `body`: chunked, or with this Content-Length when set (a writer
  // that returns having written less cuts the connection, so the body arrives truncated).
  std::function<void(StreamWriter&)> stream;
  std::optional<std::size_t> content_length;
  // A body of `content_length` bytes that can start anywhere, so that the server library can answer
  // a Range request from it (the reply's status must then be 206): called once with the first byte
  // and the number of bytes asked.
  std::function<void(std::size_t offset, std::size_t length, StreamWriter&)> ranged;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply dropped(std::chrono::milliseconds delay = {});
  // A streamed body (chunked unless `length` is given).
  static Reply streamed(std::function<void(StreamWriter&)> writer,
                        std::string content_type = "text/event-stream",
                        std::optional<std::size_t> length = std::nullopt);
  // A body of `length` bytes written from any offset (see `ranged`).
  static Reply ranged_body(std::size_t length,
                           std::function<void(std::size_t offset, std::size_t length, StreamWriter&)> writer,
                           std::string content_type = "application/octet-stream");
  // A JSON body that never ends (chunked): `head`, then `unit` again and again until the client
  // goes, in pieces of about 64 KiB, or one `unit` each `pause` when that is set (a slow drip).
  // `written`, when given, counts the bytes the client was sent.
  static Reply endless(std::string head, std::string unit, std::chrono::milliseconds pause = {},
                       std::shared_ptr<std::atomic<std::size_t>> written = nullptr);
  // "[1,1,…,1]" of `bytes` bytes (rounded up to odd), announced in Content-Length and written in
  // pieces, so that the server never holds it whole.
  static Reply ones(std::size_t bytes);

  Reply& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Reply& after(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakeServer {
 public:
  enum class Mode { https, http };
  // Listens on 127.0.0.1 on a free port. HTTPS uses `ca`'s server certificate (default: shared).
  explicit FakeServer(Mode mode = Mode::https, const TestCa* ca = nullptr);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const;
  // "https://127.0.0.1:PORT" (or http://), no trailing slash.
  std::string base_url() const;

  // Answers `method` `path` (exact, query ignored) with a fixed reply or a handler; a later
  // call for the same route replaces the earlier one. Unrouted requests get 404 with no body.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Handler handler);
  // Answers every path that begins with `prefix` and has no exact route; the longest prefix wins.
  void on_prefix(std::string method, std::string prefix, Handler handler);

  // Every request received so far, in arrival order (recorded before the reply is made).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::size_t count(std::string_view path) const;
  void clear_requests();
  // Waits until at least `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Stops listening and ends delays and streams; the destructor does it too.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovix::test
