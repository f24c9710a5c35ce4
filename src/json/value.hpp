#pragma once
// Order-preserving JSON value: objects keep every member in the order read or built,
// duplicates included, so record readers can refuse them.
//
// Compact, so that a document read from outside costs a small multiple of its text: a value is
// 16 bytes. Texts of up to 14 bytes (keys up to 15) live inside it, longer ones in one block of
// exactly their length; an array or object holds its elements in one block (8 bytes of capacity,
// then the elements), exactly sized when read or made from a vector, doubling when grown with
// push_back or set.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix::json {

class Value;

// A container's block holds its capacity in the bytes before its elements.
inline constexpr std::size_t kBlockHead = 8;

// An object member's key.
class Key {
 public:
  Key() = default;
  Key(std::string_view s) { assign(s); }
  Key(const std::string& s) { assign(s); }
  Key(const char* s) { assign(s); }
  Key(const Key& other) { assign(other.view()); }
  Key(Key&& other) noexcept { take(other); }
  Key& operator=(const Key& other) {
    if (this != &other) {
      Key copy(other);
      swap(copy);
    }
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      if (len_ == kOnHeap) release();
      take(other);
    }
    return *this;
  }
  ~Key() {
    if (len_ == kOnHeap) release();
  }

  std::string_view view() const {
    if (len_ != kOnHeap) return {raw_, len_};
    return {heap_ptr(), heap_len()};
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }

  // Keys compare with keys through the same operator (a key converts to a view).
  friend bool operator==(const Key& k, std::string_view s) { return k.view() == s; }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) { return a.view() <=> b.view(); }

  static constexpr std::size_t kInPlace = 15;

 private:
  static constexpr std::uint8_t kOnHeap = 0xFF;
  void assign(std::string_view s) {
    if (s.size() > kInPlace) return assign_on_heap(s);
    std::memcpy(raw_, s.data(), s.size());
    len_ = static_cast<std::uint8_t>(s.size());
  }
  void assign_on_heap(std::string_view s);
  void release();
  // All 16 bytes in one copy: the text or pointer and the length.
  void take(Key& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Key));
    other.len_ = 0;
  }
  void swap(Key& other) noexcept {
    Key tmp(std::move(other));
    other.take(*this);
    take(tmp);
  }
  const char* heap_ptr() const {
    const char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::uint32_t heap_len() const {
    std::uint32_t n;
    std::memcpy(&n, raw_ + 8, sizeof n);
    return n;
  }

  alignas(8) char raw_[kInPlace] = {};
  std::uint8_t len_ = 0;  // length in place, or kOnHeap
};

using Member = std::pair<Key, Value>;
// Builders: a Value made from one takes its elements into an exactly sized block.
using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Null {
  bool operator==(const Null&) const = default;
};

class Value {
 public:
  enum class Kind { null, boolean, integer, unsigned_integer, number, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Null) {}
  Value(bool b) : tag_(Tag::boolean) { put(b); }
  Value(int i) : Value(static_cast<std::int64_t>(i), Tag::integer) {}
  Value(long i) : Value(static_cast<std::int64_t>(i), Tag::integer) {}
  Value(long long i) : Value(static_cast<std::int64_t>(i), Tag::integer) {}
  Value(unsigned u) : Value(static_cast<std::int64_t>(u), Tag::integer) {}
  // Unsigned values that fit a signed 64-bit integer are stored as integers.
  Value(unsigned long u) { set_unsigned(u); }
  Value(unsigned long long u) { set_unsigned(u); }
  Value(double d) : tag_(Tag::number) { put(d); }
  Value(const char* s) { set_text(s); }
  Value(std::string_view s) { set_text(s); }
  Value(const std::string& s) { set_text(s); }
  Value(Array a);
  Value(Object o);

  Value(const Value& other) { copy_from(other); }
  Value(Value&& other) noexcept { steal(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (owns_block()) release();
  }

  static Value array() { return Value(Tag::array); }
  static Value object() { return Value(Tag::object); }

  Kind kind() const;
  bool is_null() const { return tag_ == Tag::null; }
  bool is_bool() const { return tag_ == Tag::boolean; }
  bool is_int() const { return tag_ == Tag::integer; }
  bool is_uint() const { return tag_ == Tag::unsigned_integer; }
  // Any JSON number: integer, large unsigned or fraction.
  bool is_number() const { return is_int() || is_uint() || is_float(); }
  bool is_float() const { return tag_ == Tag::number; }
  bool is_string() const { return tag_ == Tag::small_text || tag_ == Tag::text; }
  bool is_array() const { return tag_ == Tag::array; }
  bool is_object() const { return tag_ == Tag::object; }

  // The accessors below require the matching kind; anything else is a broken invariant.
  bool as_bool() const { return get<bool>(Tag::boolean); }
  std::int64_t as_int() const { return get<std::int64_t>(Tag::integer); }
  std::uint64_t as_uint() const { return get<std::uint64_t>(Tag::unsigned_integer); }
  // Numeric value of any number kind as a double.
  double as_double() const;
  std::string_view as_string() const;
  std::span<const Value> as_array() const;
  std::span<Value> as_array();
  std::span<const Member> as_object() const;
  std::span<Member> as_object();

  // First member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  // Replaces the first member with this key, or appends it. Turns null into an object.
  Value& set(std::string_view key, Value value);
  // Appends to an array. Turns null into an array.
  Value& push_back(Value value);
  // Appends a member without looking for an earlier one of that key (the reader keeps every
  // member it reads). Turns null into an object.
  Value& add_member(Key key, Value value);
  // Room for `n` elements (array) or members (object) in all, exactly; the reader sizes
  // containers with it before filling them.
  void reserve(std::size_t n);

  friend bool operator==(const Value& a, const Value& b);

 private:
  enum class Tag : std::uint8_t {
    null,
    boolean,
    integer,
    unsigned_integer,
    number,
    small_text,  // in place, length in aux_
    // The kinds with a block of their own, last (owns_block).
    text,  // on the heap
    array,
    object
  };
  static constexpr std::size_t kInPlace = 14;

  explicit Value(Tag container) : tag_(container) {}
  Value(std::int64_t i, Tag t) : tag_(t) { put(i); }

  template <class T>
  void put(T x, std::size_t at = 0) {
    std::memcpy(raw_ + at, &x, sizeof x);
  }
  template <class T>
  T read(std::size_t at = 0) const {
    T x;
    std::memcpy(&x, raw_ + at, sizeof x);
    return x;
  }
  template <class T>
  T get(Tag t) const {
    check(t);
    return read<T>();
  }
  void check(Tag t) const;
  // A container's elements; their block begins with its capacity, just before them.
  void* elements() const { return read<void*>(); }
  std::uint32_t length() const { return read<std::uint32_t>(8); }
  template <class U>
  void set_unsigned(U u) {
    if (u <= static_cast<U>(INT64_MAX)) {
      tag_ = Tag::integer;
      put(static_cast<std::int64_t>(u));
    } else {
      tag_ = Tag::unsigned_integer;
      put(static_cast<std::uint64_t>(u));
    }
  }
  void set_text(std::string_view s) {
    if (s.size() > kInPlace) return set_text_on_heap(s);
    std::memcpy(raw_, s.data(), s.size());
    aux_ = static_cast<std::uint8_t>(s.size());
    tag_ = Tag::small_text;
  }
  void set_text_on_heap(std::string_view s);
  void copy_from(const Value& other);
  // All 16 bytes in one copy: payload, length and tag.
  void steal(Value& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.tag_ = Tag::null;
  }
  void release();
  // Only texts on the heap and containers have a block to free; the rest go without a call.
  bool owns_block() const { return tag_ >= Tag::text; }
  // Makes this container's block of exactly `n` elements, each made from the next of `from`.
  template <class E, class It>
  void take_elements(It from, std::size_t n);
  static std::uint32_t capacity_of(const void* elements) {
    std::uint32_t cap = 0;
    if (elements) std::memcpy(&cap, static_cast<const char*>(elements) - kBlockHead, sizeof cap);
    return cap;
  }
  // Null becomes the container `t`; another kind is a broken invariant.
  void become(Tag t);
  template <class E>
  E* grow_for_one() {
    E* e = static_cast<E*>(elements());
    const std::uint32_t n = length();
    if (n == capacity_of(e)) e = grow_block<E>(e, n);
    put(n + 1, 8);
    return e + n;
  }
  template <class E>
  E* grow_block(E* e, std::uint32_t n);
  template <class E>
  void reserve_exactly(std::size_t n);

  alignas(8) char raw_[kInPlace] = {};
  std::uint8_t aux_ = 0;  // in-place text: its length
  Tag tag_ = Tag::null;
};

static_assert(sizeof(Key) == 16 && sizeof(Value) == 16);

// Inline: the reader appends every value it reads through these.
inline Value& Value::add_member(Key key, Value value) {
  if (tag_ != Tag::object) become(Tag::object);
  Member* slot = grow_for_one<Member>();
  new (slot) Member(std::move(key), std::move(value));
  return slot->second;
}

inline Value& Value::push_back(Value value) {
  if (tag_ != Tag::array) become(Tag::array);
  Value* slot = grow_for_one<Value>();
  new (slot) Value(std::move(value));
  return *slot;
}

}  // namespace ovix::json
