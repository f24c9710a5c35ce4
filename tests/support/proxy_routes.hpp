#pragma once
// The system's proxy question answered by the test: every URL gets the answer `routes` gives it,
// in the platforms' form ("direct://", "http://127.0.0.1:3128"...), and each URL asked is noted.
//
//   auto routes = test::ProxyRoutes::always({proxy.url()});
//   request.proxy = routes->resolver();
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/proxy.hpp"

namespace ovix::test {

class ProxyRoutes : public platform::proxy::SystemQuestion, public std::enable_shared_from_this<ProxyRoutes> {
 public:
  using Answerer = std::function<std::vector<std::string>(const std::string& url)>;
  explicit ProxyRoutes(Answerer answerer) : answerer_(std::move(answerer)) {}

  static std::shared_ptr<ProxyRoutes> always(std::vector<std::string> answer) {
    return std::make_shared<ProxyRoutes>([answer](const std::string&) { return answer; });
  }

  void ask(std::string url, Answer answer) override {
    {
      std::lock_guard lock(mu_);
      asked_.push_back(url);
    }
    answer(answerer_(url));
  }

  // A resolver asking this, with the environment given.
  std::shared_ptr<const platform::proxy::Resolver> resolver(platform::proxy::Environment environment = {}) {
    return std::make_shared<const platform::proxy::Resolver>(shared_from_this(), std::move(environment));
  }

  std::vector<std::string> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  Answerer answerer_;
  mutable std::mutex mu_;
  std::vector<std::string> asked_;
};

}  // namespace ovix::test
