/*
 * Does the heap work behind the compact JSON value: blocks for long texts and containers, deep
 * copies, growth, kind-checked access and comparison. A value with a block keeps the pointer at
 * the start of `raw_` and the length at byte 8, and its tag tells how both are to be read.
 * Construction and copying fill these fields, appending replaces a full block with a larger one,
 * and `release` frees whatever the tag names. A block has one owner at a time: a move copies the
 * bytes and marks the source null, so only the new holder frees it.
 */
#include "json/value.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <new>

#include "base/result.hpp"

namespace ovix::json {
namespace {

// Lengths and capacities are stored in four bytes, so a count must pass here before it is
// narrowed.
std::uint32_t checked_length(std::size_t n) {
  OVIX_ASSERT(n <= UINT32_MAX);
  return static_cast<std::uint32_t>(n);
}

// The copy has no terminating zero; the caller must store the length beside the pointer.
char* copy_out(std::string_view s) {
  char* p = static_cast<char*>(::operator new(s.size()));
  std::memcpy(p, s.data(), s.size());
  return p;
}

// The result points past the head at raw memory: the caller constructs the elements, and freeing
// must step back by `kBlockHead`.
template <class E>
E* alloc_block(std::size_t capacity) {
  char* b = static_cast<char*>(::operator new(kBlockHead + capacity * sizeof(E)));
  const std::uint32_t cap = checked_length(capacity);
  std::memcpy(b, &cap, sizeof cap);
  return reinterpret_cast<E*>(b + kBlockHead);
}

// Moves a container's `len` elements into a new block of `cap` and frees the old one.
template <class E>
E* move_to_block(E* e, std::uint32_t len, std::size_t cap) {
  E* bigger = alloc_block<E>(cap);
  for (std::uint32_t i = 0; i < len; ++i) {
    new (bigger + i) E(std::move(e[i]));
    e[i].~E();
  }
  // An empty container has a null pointer and no block, so there is nothing to step back from.
  if (e) ::operator delete(reinterpret_cast<char*>(e) - kBlockHead);
  return bigger;
}

// `length` counts constructed elements, not capacity; the slots beyond it hold no objects to
// destroy.
template <class E>
void free_block(E* elems, std::size_t length) {
  if (!elems) return;
  for (std::size_t i = 0; i < length; ++i) elems[i].~E();
  ::operator delete(reinterpret_cast<char*>(elems) - kBlockHead);
}

}  // namespace

// ---- Key

void Key::assign_on_heap(std::string_view s) {
  const std::uint32_t n = checked_length(s.size());
  char* p = copy_out(s);
  std::memcpy(raw_, &p, sizeof p);
  std::memcpy(raw_ + 8, &n, sizeof n);
  len_ = kOnHeap;
}

void Key::release() {
  if (len_ == kOnHeap) ::operator delete(const_cast<char*>(heap_ptr()));
  len_ = 0;
}

// ---- Value

template <class E, class It>
void Value::take_elements(It from, std::size_t n) {
  // Null pointer and zero length are the empty container's form; `capacity_of` reads null as 0, so
  // the first append allocates.
  put<void*>(nullptr);
  put(std::uint32_t{0}, 8);
  if (n == 0) return;
  E* e = alloc_block<E>(n);
  for (std::size_t i = 0; i < n; ++i, ++from) new (e + i) E(*from);
  put<void*>(e);
  put(checked_length(n), 8);
}

Value::Value(Array a) : tag_(Tag::array) {
  take_elements<Value>(std::make_move_iterator(a.begin()), a.size());
}

Value::Value(Object o) : tag_(Tag::object) {
  take_elements<Member>(std::make_move_iterator(o.begin()), o.size());
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // `other` may be an element of this value, so it is copied before `release` destroys the old
    // contents.
    Value copy(other);
    release();
    steal(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value (a member taken out of it): take it out first.
    Value taken(std::move(other));
    release();
    steal(taken);
  }
  return *this;
}

void Value::check(Tag t) const {
  if (tag_ != t) invariant_failed(__FILE__, __LINE__, "JSON value of another kind");
}

Value::Kind Value::kind() const {
  switch (tag_) {
    case Tag::null:
      return Kind::null;
    case Tag::boolean:
      return Kind::boolean;
    case Tag::integer:
      return Kind::integer;
    case Tag::unsigned_integer:
      return Kind::unsigned_integer;
    case Tag::number:
      return Kind::number;
    case Tag::small_text:
    case Tag::text:
      return Kind::string;
    case Tag::array:
      return Kind::array;
    case Tag::object:
      return Kind::object;
  }
  return Kind::null;
}

double Value::as_double() const {
  switch (tag_) {
    case Tag::integer:
      return static_cast<double>(read<std::int64_t>());
    case Tag::unsigned_integer:
      return static_cast<double>(read<std::uint64_t>());
    // Any tag that is not a number fails the check inside `get`.
    default:
      return get<double>(Tag::number);
  }
}

std::string_view Value::as_string() const {
  // This view points into the value itself, so it does not survive the value being moved, changed
  // or destroyed.
  if (tag_ == Tag::small_text) return {raw_, aux_};
  check(Tag::text);
  return {static_cast<const char*>(elements()), length()};
}

std::span<const Value> Value::as_array() const {
  check(Tag::array);
  return {static_cast<const Value*>(elements()), length()};
}

std::span<Value> Value::as_array() {
  check(Tag::array);
  return {static_cast<Value*>(elements()), length()};
}

std::span<const Member> Value::as_object() const {
  check(Tag::object);
  return {static_cast<const Member*>(elements()), length()};
}

std::span<Member> Value::as_object() {
  check(Tag::object);
  return {static_cast<Member*>(elements()), length()};
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

template <class E>
E* Value::grow_block(E* e, std::uint32_t n) {
  checked_length(std::size_t{n} + 1);
  // Room for at least four, then powers of two: a full block of 4 grows to 8, and one sized
  // exactly at 5 also grows to 8.
  e = move_to_block(e, n, std::max<std::size_t>(4, std::bit_ceil(std::size_t{n} + 1)));
  put<void*>(e);
  return e;
}

// `grow_for_one` is inline in the header while the body of `grow_block` is here, so other sources
// link against these two instantiations.
template Value* Value::grow_block<Value>(Value*, std::uint32_t);
template Member* Value::grow_block<Member>(Member*, std::uint32_t);

void Value::become(Tag t) {
  // A fresh container is assigned rather than the tag alone changed: a value nulled by `steal` or
  // `release` still has its old pointer and length in `raw_`.
  if (is_null()) *this = Value(t);
  check(t);
}

template <class E>
void Value::reserve_exactly(std::size_t n) {
  E* e = static_cast<E*>(elements());
  const std::uint32_t len = length();
  // Never shrinks: with a capacity of 8, a request for 5 leaves the block alone.
  if (n <= capacity_of(e) || n < len) return;
  put<void*>(move_to_block(e, len, n));
}

Value& Value::set(std::string_view key, Value value) {
  if (is_null()) *this = object();
  check(Tag::object);
  for (auto& [k, v] : as_object())
    if (k == key) return v = std::move(value);
  // The key is copied before growing, since its view may point at a short text inside the block
  // that growth frees. `grow_for_one` also counts the slot before it is constructed, so only moves
  // that cannot throw may follow it.
  Key k(key);
  Member* slot = grow_for_one<Member>();
  new (slot) Member(std::move(k), std::move(value));
  return slot->second;
}

// Other kinds are ignored, null included, so a container must exist before room is reserved in it.
void Value::reserve(std::size_t n) {
  if (tag_ == Tag::array)
    reserve_exactly<Value>(n);
  else if (tag_ == Tag::object)
    reserve_exactly<Member>(n);
}

void Value::set_text_on_heap(std::string_view s) {
  const std::uint32_t n = checked_length(s.size());
  put<void*>(copy_out(s));
  put(n, 8);
  tag_ = Tag::text;
}

void Value::copy_from(const Value& other) {
  switch (other.tag_) {
    case Tag::text:
      set_text(other.as_string());
      return;
    case Tag::array:
      tag_ = Tag::array;
      // Copying each element copies its own contents in turn; the new block fits the length, so
      // spare capacity is not carried over.
      take_elements<Value>(other.as_array().begin(), other.as_array().size());
      return;
    case Tag::object:
      tag_ = Tag::object;
      take_elements<Member>(other.as_object().begin(), other.as_object().size());
      return;
    default:
      // These kinds hold no pointer, so copying the bytes shares nothing.
      std::memcpy(raw_, other.raw_, sizeof raw_);
      aux_ = other.aux_;
      tag_ = other.tag_;
  }
}

void Value::release() {
  switch (tag_) {
    case Tag::text:
      ::operator delete(elements());
      break;
    case Tag::array:
      free_block(static_cast<Value*>(elements()), length());
      break;
    case Tag::object:
      free_block(static_cast<Member*>(elements()), length());
      break;
    default:
      break;
  }
  // With the tag null, the destructor will not free the block again.
  tag_ = Tag::null;
}

// Kinds must match first, so integer 1 differs from the double 1.0. Objects compare member by
// member in stored order: the same members in another order are unequal.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::null:
      return true;
    case Value::Kind::boolean:
      return a.as_bool() == b.as_bool();
    case Value::Kind::integer:
      return a.as_int() == b.as_int();
    case Value::Kind::unsigned_integer:
      return a.as_uint() == b.as_uint();
    case Value::Kind::number:
      return a.as_double() == b.as_double();
    case Value::Kind::string:
      return a.as_string() == b.as_string();
    case Value::Kind::array: {
      auto x = a.as_array(), y = b.as_array();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case Value::Kind::object: {
      auto x = a.as_object(), y = b.as_object();
      return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const Member& m, const Member& n) {
        return m.first == n.first.view() && m.second == n.second;
      });
    }
  }
  return false;
}

}  // namespace ovix::json
