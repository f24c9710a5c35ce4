#pragma once
// What a hostile or broken peer answers, for a client that takes in at most `limit` bytes of an
// answer: each goes far past the limit in its own way, and none ever ends on its own.
#include <chrono>
#include <string>
#include <vector>

#include "support/fake_https_server.hpp"

namespace ovix::test {

struct HostileAnswer {
  const char* name;
  Reply reply;
};

inline std::vector<HostileAnswer> hostile_answers(std::size_t limit) {
  using namespace std::chrono_literals;
  return {
      {"endless body", Reply::endless(R"({"ok":true,"error":")", "x")},
      {"oversized array", Reply::ones(4 * limit)},
      {"nesting without end", Reply::endless("", "[")},
      // About the limit in a third of a second, in small pieces.
      {"slow drip", Reply::endless("[", std::string(limit / 64 + 1, ' '), 5ms)},
  };
}

}  // namespace ovix::test
