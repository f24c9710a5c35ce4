#include "app/run.hpp"

#include <cstdio>

namespace ovix {

int run() {
  std::puts("ovix-optimizer: the window is not built yet.");
  return 0;
}

}  // namespace ovix
