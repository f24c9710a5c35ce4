/*
 * Builds requests to the service, lets them out only to an allowed address, and turns certificate
 * and proxy failures into text for the user. get and post_json start from service_request, adjust
 * the result and pass it to send, which checks the URL before handing it to the platform's HTTP
 * layer. Nothing is kept between calls: address, device, limits and proxy come from the Service
 * passed in.
 */
#include "api/client.hpp"

#include "api/records.hpp"
#include "json/json.hpp"
#include "json/read.hpp"
#include "platform/text.hpp"

namespace ovix::api {
namespace {

platform::http::Response refused(const platform::http::Request&) {
  platform::http::Response r;
  r.failure = platform::http::Failure::refused;
  r.error = "service address not allowed";
  return r;
}

}  // namespace

std::optional<std::string> certificate_refused_text(const platform::http::Response& response) {
  using platform::http::Certificate;
  if (response.failure != platform::http::Failure::certificate) return std::nullopt;
  // Stays in place for `untrusted`, and for `none`, when no closer reason is known.
  const char* why = "不受信任";
  switch (response.certificate) {
    case Certificate::expired:
      why = "已过期";
      break;
    case Certificate::not_yet_valid:
      why = "尚未生效";
      break;
    case Certificate::wrong_host:
      why = "与服务器地址不符";
      break;
    case Certificate::untrusted:
    case Certificate::none:
      break;
  }
  return std::string("服务器证书未通过校验（") + why + "），已停止连接。";
}

std::optional<std::string> proxy_failed_text(const platform::http::Response& response) {
  if (response.failure != platform::http::Failure::proxy) return std::nullopt;
  // Status 0 means the proxy gave no HTTP answer; any status other than 407, such as 502, is named
  // in the last text.
  if (response.proxy_status == 0) return std::string("无法连接到代理服务器，请检查系统的代理设置后重试。");
  if (response.proxy_status == 407)
    return std::string("代理服务器要求用户名和密码，请在系统的代理设置中填写后重试。");
  return "代理服务器拒绝了连接（HTTP " + std::to_string(response.proxy_status) +
         "），请检查系统的代理设置后重试。";
}

std::optional<std::string> way_refused_text(const platform::http::Response& response) {
  if (auto refused = certificate_refused_text(response)) return refused;
  return proxy_failed_text(response);
}

std::string api_base(const std::optional<std::string>& value) {
  // The value is returned untrimmed, so spaces around an address stay in it and become part of
  // every URL.
  if (value && text::is_valid_utf8(*value) && !text::is_blank(*value)) return *value;
  return std::string(kBuiltinBase);
}

bool allowed_service_url(std::string_view url) {
  auto parts = platform::http::parse_url(url);
  if (!parts) return false;
  // https may go to any named host; plain http passes only for a loopback host, as the bearer
  // token would otherwise travel unencrypted.
  if (parts->scheme == "https") return !parts->host.empty();
  return parts->scheme == "http" && platform::http::is_loopback_host(parts->host);
}

platform::http::Request service_request(const Service& service, std::string method, std::string_view path,
                                        std::optional<std::string> token) {
  platform::http::Request r;
  r.method = std::move(method);
  r.url = service.base;
  // Plain joining, with no slash added: the path must bring its own, and a base ending in "/"
  // would give two.
  r.url.append(path);
  r.headers.emplace_back(std::string(kDeviceHeader), service.device_id);
  r.bearer = std::move(token);
  r.total_timeout = kRequestLimit;
  r.max_body = service.limits.record;
  r.ca_file = service.ca_file;
  r.proxy = service.proxy;
  return r;
}

platform::http::Response send(const platform::http::Request& request) {
  // Checked here rather than when the request is built, because callers may change it in between.
  if (!allowed_service_url(request.url)) return refused(request);
  return platform::http::send(request);
}

platform::http::Response stream(const platform::http::Request& request,
                                const platform::http::StreamHandlers& handlers) {
  if (!allowed_service_url(request.url)) return refused(request);
  return platform::http::stream(request, handlers);
}

platform::http::Response get(const Service& service, std::string_view path, std::optional<std::string> token,
                             std::optional<std::size_t> max_body) {
  auto r = service_request(service, "GET", path, std::move(token));
  if (max_body) r.max_body = *max_body;
  // Qualified because argument-dependent lookup on the request type would also find
  // platform::http::send.
  return api::send(r);
}

platform::http::Response post_json(const Service& service, std::string_view path,
                                   std::optional<std::string> token, const json::Value& body) {
  auto r = service_request(service, "POST", path, std::move(token));
  r.body = json::write(json::sorted(body));
  r.content_type = "application/json";
  return api::send(r);
}

std::optional<AccountInfo> me(const Service& service, const std::string& token) {
  auto reply = get(service, "/api/app/me", token);
  if (!reply.ok()) return std::nullopt;
  auto decoded = json::decode<MeResp>(reply.body);
  // "ok" true without an account counts as a failed check too.
  if (!decoded || !decoded->ok || !decoded->account) return std::nullopt;
  return std::move(decoded->account);
}

}  // namespace ovix::api
