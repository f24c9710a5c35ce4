/*
 * Hands control to ovix::run() and returns its result as the exit status.
 */
#include "app/run.hpp"

int main() {
  return ovix::run();
}
