// Asks the system's proxy settings as the application does, in a process of its own so that each
// test's desktop session is the first its GIO sees. Prints one line per URL: its routes, separated
// by spaces ("direct" for a direct route). With "--fetch CA URL" it sends a GET through them and
// prints the status, or the failure with the proxy's answer.
#include <cstring>
#include <iostream>
#include <string>

#include "app/settings.hpp"
#include "platform/http.hpp"
#include "platform/proxy.hpp"

int main(int argc, char** argv) {
  namespace http = ovix::platform::http;
  auto resolver = ovix::read_settings().proxy;
  if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
    http::Request request;
    request.ca_file = argv[2];
    request.url = argv[3];
    request.total_timeout = std::chrono::seconds(10);
    request.max_body = 1 << 20;
    request.proxy = resolver;
    auto response = http::send(request);
    if (response.ok())
      std::cout << "status " << response.status << "\n";
    else
      std::cout << "failed " << static_cast<int>(response.failure) << " proxy " << response.proxy_status
                << "\n";
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string line;
    for (const auto& route : resolver->routes(argv[i]))
      line += (line.empty() ? "" : " ") + (route.direct() ? std::string("direct") : route.proxy);
    std::cout << line << "\n";
  }
  return 0;
}
