// The time one request spends on the proxy question, beside the request itself: the system's
// proxy settings as this process finds them (bench/proxy/run starts it in a desktop session of
// each kind), asked for the URL of a request to a fake HTTPS server on 127.0.0.1, which they
// must answer with a direct route.
//
//   build/default/bench/proxy/proxy_question_bench [ROUNDS]
//
// Prints the first question (which starts the system's resolver: GIO's module, the desktop's
// settings, the PAC runner and its file), then min / median / p90 over ROUNDS of: one question,
// one request without the question, one request that asks it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http.hpp"
#include "platform/proxy.hpp"
#include "support/fake_https_server.hpp"
#include "support/test_ca.hpp"

namespace {

namespace http = ovix::platform::http;
namespace proxy = ovix::platform::proxy;
using Clock = std::chrono::steady_clock;
using us = std::chrono::duration<double, std::micro>;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

struct Figures {
  double min, median, p90;
};

Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v[v.size() * 9 / 10]};
}

template <class F>
std::vector<double> timed(int rounds, F&& f) {
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    out.push_back(us(Clock::now() - t0).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const std::string ca = ovix::test::trust_test_ca();
  ovix::test::FakeServer server;
  server.on("GET", "/x", ovix::test::Reply::json(200, "{}"));

  proxy::Environment env;
  env.https_proxy = variable("https_proxy");
  env.no_proxy = variable("no_proxy");
  auto resolver = proxy::system_resolver(env);
  http::Request request;
  request.url = server.base_url() + "/x";
  request.ca_file = ca;
  request.max_body = 1 << 16;
  request.total_timeout = std::chrono::seconds(10);

  auto t0 = Clock::now();
  const auto first = resolver->routes(request.url);
  const double first_us = us(Clock::now() - t0).count();
  if (first.size() != 1 || !first[0].direct()) {
    std::fprintf(stderr, "the settings do not answer direct for %s\n", request.url.c_str());
    return 1;
  }
  const auto question = figures(timed(rounds, [&] { (void)resolver->routes(request.url); }));
  const auto bare = figures(timed(rounds, [&] { (void)http::send(request); }));
  request.proxy = resolver;
  const auto asked = figures(timed(rounds, [&] { (void)http::send(request); }));

  std::printf("first question %.0f µs\n", first_us);
  std::printf("%-28s %10s %10s %10s\n", "µs (min / median / p90)", "min", "median", "p90");
  for (auto [name, f] :
       {std::pair{"question", question}, {"request without it", bare}, {"request asking it", asked}})
    std::printf("%-28s %10.0f %10.0f %10.0f\n", name, f.min, f.median, f.p90);
  std::printf("question / request median %.3f\n", question.median / bare.median);
  return 0;
}
