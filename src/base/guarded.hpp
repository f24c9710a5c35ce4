#pragma once
// A value behind its own mutex; the lock is held only to copy in or out.
#include <mutex>
#include <utility>

namespace ovix {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Runs `fn(T&)` under the lock; keep it short and free of waits.
  template <class F>
  auto update(F&& fn) {
    std::lock_guard lock(mu_);
    return fn(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace ovix
