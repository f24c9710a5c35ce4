#pragma once
// The modules' process-wide state: one object of each module's own state type, made by set-up and
// held by the application context until it goes. Modules reach theirs through the handle
// (AppHandle::state<T>()), so a test that makes its own context makes its own state.
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/result.hpp"

namespace ovix {

class StateTable {
 public:
  StateTable() = default;
  StateTable(const StateTable&) = delete;
  StateTable& operator=(const StateTable&) = delete;
  // The states go in the reverse of the order they were made, as members of a class would.
  ~StateTable() {
    while (!entries_.empty()) entries_.pop_back();
  }

  // Each type is made once; a second one is a broken invariant.
  template <class T>
  T& put(std::shared_ptr<T> state) {
    OVIX_ASSERT(state);
    std::lock_guard lock(mu_);
    for (const auto& e : entries_) {
      if (e.type == std::type_index(typeid(T))) twice(typeid(T).name());
    }
    T& ref = *state;
    entries_.push_back({std::type_index(typeid(T)), std::move(state)});
    return ref;
  }

  template <class T>
  T* find() const {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_) {
      if (e.type == std::type_index(typeid(T))) return static_cast<T*>(e.state.get());
    }
    return nullptr;
  }

 private:
  [[noreturn]] static void twice(const char* type) {
    invariant_failed(__FILE__, __LINE__, ("state made twice: " + std::string(type)).c_str());
  }

  struct Entry {
    std::type_index type;
    std::shared_ptr<void> state;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace ovix
