#include "platform/http.hpp"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "platform/log.hpp"
#include "platform/proxy.hpp"
#include "platform/text.hpp"

namespace ovix::platform::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  const StreamHandlers* handlers = nullptr;  // null: collect the whole body
  Response response;
  bool head_delivered = false;
  bool aborted = false;
  bool too_large = false;
  bool plain_through_proxy = false;  // an http:// request handed to a proxy
  long proxy_refused = 0;            // that proxy's own refusal (407)

  // Called at the end of each response header block; skips interim responses.
  bool header_block_done() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.status = code;
    if (code < 200) return true;  // 1xx: another header block follows
    if (plain_through_proxy && code == 407) {
      proxy_refused = code;
      return false;
    }
    if (head_delivered) return true;
    head_delivered = true;
    if (!handlers) return body_fits();
    if (handlers->on_head && !handlers->on_head(response)) {
      aborted = true;
      return false;
    }
    return true;
  }
  bool body_fits();
};

// An announced length past the limit ends the transfer before its body; one within it is room
// made at once.
bool Transfer::body_fits() {
  curl_off_t announced = -1;
  if (request->method == "HEAD") return true;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced < 0) return true;
  if (static_cast<std::uint64_t>(announced) > request->max_body) {
    too_large = true;
    return false;
  }
  response.body.reserve(static_cast<std::size_t>(announced));
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response begins (after 1xx): its headers replace the last.
    t->response.headers.clear();
    return n;
  }
  if (trim_ows(line).empty()) return t->header_block_done() ? n : 0;
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                                     std::string(trim_ows(line.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->handlers) {
    if (n > t->request->max_body - t->response.body.size()) {
      t->too_large = true;
      return 0;
    }
    t->response.body.append(data, n);
    return n;
  }
  if (t->handlers->on_data && !t->handlers->on_data(std::string_view(data, n))) {
    t->aborted = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->handlers && t->handlers->keep_going && !t->handlers->keep_going()) {
    t->aborted = true;
    return 1;
  }
  return 0;
}

Failure classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Failure::none;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::timed_out;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:  // our own client certificate, not the server's
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return Failure::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Failure::certificate;
    default:
      return Failure::transfer;
  }
}

// The chain check's result names the reason. The host name is checked by libcurl itself once the
// chain has passed, and a mismatch leaves no reason of the chain's ("ok", or libcurl's own
// "unspecified"), so that is what such a result means here.
Certificate certificate_problem(CURL* c, CURLcode code) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return Certificate::untrusted;
  long verify = X509_V_OK;
  curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
  switch (verify) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return Certificate::expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return Certificate::not_yet_valid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_APPLICATION_VERIFICATION:
      return Certificate::wrong_host;
    default:
      return Certificate::untrusted;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// A line break in a header would let a value (a token from outside) add headers of its own.
bool header_safe(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool headers_safe(const Request& request) {
  for (const auto& [name, value] : request.headers)
    if (!header_safe(name) || !header_safe(value) || name.find(':') != std::string::npos) return false;
  if (request.bearer && !header_safe(*request.bearer)) return false;
  return header_safe(request.content_type);
}

// Where the request goes and how it may get there: the route, the protocols, the certificate
// checks, the limits. No redirect is followed: it is the answer.
void set_connection(CURL* c, const Request& request, const proxy::Route& route,
                    std::chrono::milliseconds total, char* errbuf) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The route is the whole answer: "" is direct, and no exemption of the environment applies.
  curl_easy_setopt(c, CURLOPT_PROXY, route.proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

  if (!request.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }

  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  if (request.low_speed_bytes > 0 && request.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }
  if (request.receive_buffer > 0)
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_buffer));
}

// The request's header lines, set on the handle; the list must outlive the transfer.
std::unique_ptr<curl_slist, SlistDeleter> set_headers(CURL* c, const Request& request) {
  curl_slist* raw = nullptr;
  for (const auto& [name, value] : request.headers)
    raw = curl_slist_append(raw, (name + ": " + value).c_str());
  if (request.bearer) raw = curl_slist_append(raw, ("Authorization: Bearer " + *request.bearer).c_str());
  if (request.body) {
    if (!request.content_type.empty())
      raw = curl_slist_append(raw, ("Content-Type: " + request.content_type).c_str());
    // No "Expect: 100-continue" round trip for larger bodies.
    raw = curl_slist_append(raw, "Expect:");
  }
  std::unique_ptr<curl_slist, SlistDeleter> list(raw);
  if (raw) curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw);
  return list;
}

void set_method_and_body(CURL* c, const Request& request) {
  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }
}

void set_callbacks(CURL* c, Transfer& t) {
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (t.handlers && t.handlers->keep_going) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
}

// A failure that was the proxy's: it could not be reached, or it answered the request (an http://
// one) or its tunnel with a refusal. The server never saw the request.
void judge_proxy(Transfer& t, CURLcode code) {
  long tunnel = 0;
  curl_easy_getinfo(t.curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  curl_off_t connected = 0;
  curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
  const long refused = t.proxy_refused ? t.proxy_refused : tunnel >= 300 ? tunnel : 0;
  const bool unreached = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT ||
                         code == CURLE_PROXY || (code == CURLE_OPERATION_TIMEDOUT && connected == 0);
  if (!refused && !unreached) return;
  t.response.failure = Failure::proxy;
  t.response.proxy_status = refused;
  t.response.status = 0;
  t.response.headers.clear();
  t.response.body.clear();
}

// The response as the transfer left it: the last status, a head not yet handed on, the failure.
Response finish(Transfer& t, CURLcode code, const char* errbuf, const proxy::Route& route) {
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0) t.response.status = status;
  if (code == CURLE_OK && t.handlers && !t.head_delivered && t.response.status >= 200) {
    // A response without a terminating header callback (should not happen) still gets its head.
    t.head_delivered = true;
    if (t.handlers->on_head) t.handlers->on_head(t.response);
  }
  if (code != CURLE_OK) {
    t.response.failure = t.too_large ? Failure::too_large : t.aborted ? Failure::aborted : classify(code);
    if (t.too_large) t.response.body = std::string();
    t.response.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    if (t.response.failure == Failure::certificate)
      t.response.certificate = certificate_problem(t.curl, code);
    if (!route.direct() && !t.too_large && !t.aborted) judge_proxy(t, code);
  }
  return std::move(t.response);
}

// One try by one route, on a handle of its own.
struct Attempt {
  Response response;
  bool unreachable = false;  // the route led nowhere and nothing was handed on: try the next
};

Attempt attempt(const Request& request, const StreamHandlers* handlers, const proxy::Route& route,
                std::chrono::milliseconds total) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) invariant_failed(__FILE__, __LINE__, "构建 HTTP 客户端失败");
  CURL* c = easy.get();

  Transfer t;
  t.curl = c;
  t.request = &request;
  t.handlers = handlers;
  t.plain_through_proxy =
      !route.direct() && request.url.size() > 5 && text::iequals_ascii(request.url.substr(0, 5), "http:");

  char errbuf[CURL_ERROR_SIZE] = {0};
  set_connection(c, request, route, total, errbuf);
  auto header_list = set_headers(c, request);
  set_method_and_body(c, request);
  set_callbacks(c, t);
  const CURLcode code = curl_easy_perform(c);
  Attempt a;
  a.response = finish(t, code, errbuf, route);
  const bool nowhere = route.direct() ? code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST
                                      : a.response.failure == Failure::proxy && a.response.proxy_status == 0;
  a.unreachable = nowhere && !t.head_delivered;
  return a;
}

Response ran_out() {
  Response r;
  r.failure = Failure::timed_out;
  r.error = "the request's time limit ran out";
  return r;
}

// The routes in order, each while the one before could not be reached and time is left.
Attempt through_routes(const Request& request, const StreamHandlers* handlers, const proxy::Routes& routes,
                       std::optional<Clock::time_point> deadline) {
  Attempt last;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    std::chrono::milliseconds total{0};
    if (deadline) {
      total = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (total.count() <= 0) {
        if (i == 0) last.response = ran_out();
        return last;
      }
    }
    last = attempt(request, handlers, routes[i], total);
    if (!last.unreachable || i + 1 == routes.size()) break;
    OVIX_LOG(info, "ovix::http",
             "[OVIX] " + proxy::shown(routes[i]) + " cannot be reached; trying the next route");
  }
  return last;
}

proxy::Routes routes_for(const Request& request) {
  if (!request.proxy) return {proxy::Route{}};
  return request.proxy->routes(request.url);
}

Response perform(const Request& request, const StreamHandlers* handlers) {
  if (!headers_safe(request)) {
    Response r;
    r.failure = Failure::refused;
    r.error = "header value with a line break";
    return r;
  }
  global_init();
  std::optional<Clock::time_point> deadline;
  if (request.total_timeout.count() > 0) deadline = Clock::now() + request.total_timeout;
  return through_routes(request, handlers, routes_for(request), deadline).response;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

Response send(const Request& request) {
  OVIX_ASSERT(request.max_body > 0);
  return perform(request, nullptr);
}

Response stream(const Request& request, const StreamHandlers& handlers) {
  return perform(request, &handlers);
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || text::iequals_ascii(host, "localhost");
}

std::optional<UrlParts> parse_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  global_init();
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlParts> out;
  std::string text(url);
  if (curl_url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      UrlParts p;
      p.scheme = scheme;
      for (auto& ch : p.scheme)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      p.host = host;
      if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
        long n = std::strtol(port, nullptr, 10);
        if (n > 0 && n <= 65535) p.port = static_cast<std::uint16_t>(n);
      }
      out = std::move(p);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos)
    return std::nullopt;
  global_init();
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<std::string> out;
  std::string b(base), r(reference);
  // The flags of libcurl's own redirect following: servers send a file's name raw in Location, and
  // its spaces and bytes beyond ASCII are percent-encoded, as browsers do.
  constexpr unsigned int kAsRedirected = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(h, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
      curl_url_set(h, CURLUPART_URL, r.c_str(), kAsRedirected) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &full, 0) == CURLUE_OK && full) out = std::string(full);
    curl_free(full);
  }
  curl_url_cleanup(h);
  return out;
}

}  // namespace ovix::platform::http
