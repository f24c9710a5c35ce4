#include "json/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ovix::json {
namespace {

// Deeper documents are refused so that nothing downstream recurses without bound.
constexpr std::size_t kMaxDepth = 128;

// What a heap block of `n` bytes costs: the allocator's header, rounded to its 16-byte steps,
// and never less than its smallest chunk.
std::size_t block_cost(std::size_t n) {
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// The first quote or backslash at or after `i`, else the text's size. Sixteen bytes at a time
// where SSE2 is there (every x86-64), else eight: a byte equal to one of them is a zero byte after
// the XOR, whose borrow sets its high bit. The lowest bit set marks the first such byte exactly (a
// false mark only ever follows a true one); on a big-endian machine the word that holds it is
// looked at byte by byte instead.
std::size_t quote_or_backslash(std::string_view text, std::size_t i) {
  const char* p = text.data();
  const std::size_t n = text.size();
#ifdef __SSE2__
  const __m128i quotes = _mm_set1_epi8('"'), backslashes = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes)));
    if (hits) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  constexpr std::uint64_t kQuotes = kOnes * '"', kBackslashes = kOnes * '\\';
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    std::uint64_t q = w ^ kQuotes, b = w ^ kBackslashes;
    if (std::uint64_t hits = (((q - kOnes) & ~q) | ((b - kOnes) & ~b)) & kHighs) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      break;
    }
  }
  for (; i < n; ++i)
    if (p[i] == '"' || p[i] == '\\') return i;
  return n;
}

// What the scan before the parse finds: the number of elements of every array and object, in
// the order they open, and where a NUL byte stands outside a string, if one does.
struct Scan {
  std::vector<std::uint32_t> sizes;
  std::size_t nul = std::string_view::npos;
};

// Counts the elements of every container so that the reader sizes each exactly once. A scan of
// the structure alone: strings are skipped, nothing is checked but NUL bytes, which the lexer
// takes for the end of the text. For every prefix of the text that the strict reader accepts, no
// container receives more elements than counted here (a truncated text counts what it holds);
// the reader still copes with more. Where the scan stops early the reader refuses the text anyway.
Scan scan(std::string_view text) {
  struct Open {
    std::size_t at;  // of its bracket
    std::size_t index;
    std::uint32_t commas;
  };
  Scan result;
  std::vector<std::uint32_t>& sizes = result.sizes;
  Open open[kMaxDepth + 1];
  std::size_t depth = 0;
  const std::size_t n = text.size();
  // Empty when only white space stands between its bracket and `end`: looked at once, when it
  // closes, rather than noted at every value.
  auto settle = [&](const Open& o, std::size_t end) {
    std::size_t i = o.at + 1;
    while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    sizes[o.index] = i == end ? 0 : o.commas + 1;
  };
  std::size_t i = 0;
  for (; i < n; ++i) {
    switch (text[i]) {
      case '"': {
        // To the closing quote; a backslash takes the character after it along.
        for (++i; i < n;) {
          i = quote_or_backslash(text, i);
          if (i == n || text[i] == '"') break;
          i += 2;  // the backslash and the character it escapes
        }
        break;
      }
      case '[':
      case '{':
        if (depth == kMaxDepth + 1) goto done;  // the reader refuses this depth anyway
        open[depth++] = {i, sizes.size(), 0};
        sizes.push_back(0);
        break;
      case ']':
      case '}':
        if (depth == 0) goto done;
        --depth;
        settle(open[depth], i);
        break;
      case ',':
        if (depth > 0) ++open[depth - 1].commas;
        break;
      case '\0':
        result.nul = i;
        goto done;
      default:
        break;
    }
  }
done:
  i = std::min(i, n);
  while (depth > 0) {
    --depth;
    settle(open[depth], i);
  }
  return result;
}

// Where a byte stands, as the lexer's errors say it: "line 1, column 4".
std::string position(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds a Value from nlohmann's SAX events, keeping every object member in order. Each
// container is sized once from `sizes` and filled in place, so the tree is all the parse holds;
// what it allocates is counted against the budget.
class Builder {
 public:
  using nl = nlohmann::json;

  Builder(std::vector<std::uint32_t> sizes, std::size_t budget)
      : sizes_(std::move(sizes)), budget_(budget), used_(sizes_.capacity() * sizeof(std::uint32_t)) {}

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(nl::number_integer_t i) { return put(Value(static_cast<long long>(i))); }
  bool number_unsigned(nl::number_unsigned_t u) { return put(Value(static_cast<unsigned long long>(u))); }
  bool number_float(nl::number_float_t d, const nl::string_t&) {
    if (!std::isfinite(d)) return fail_with("number out of range");
    return put(Value(static_cast<double>(d)));
  }
  bool string(nl::string_t& s) {
    if (s.size() > kTextInPlace && !charge(block_cost(s.size()))) return false;
    return put(Value(std::string_view(s)));
  }
  bool binary(nl::binary_t&) { return fail_with("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Value::object(), sizeof(Member)); }
  bool key(nl::string_t& k) {
    if (k.size() > Key::kInPlace && !charge(block_cost(k.size()))) return false;
    key_ = Key(std::string_view(k));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array(), sizeof(Value)); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) {
      std::string what = ex.what();
      // Drop the library's "[json.exception.parse_error.101] " tag.
      if (!what.empty() && what.front() == '[') {
        auto end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
      }
      error_ = std::move(what);
    }
    return false;
  }

  // The sizes alone may already be past the budget (a text of empty containers).
  bool within_budget() { return charge(0); }

  Result<Value> finish(bool ok) {
    if (!ok || !done_) return fail(error_.empty() ? std::string("invalid JSON") : error_);
    return std::move(root_);
  }

 private:
  static constexpr std::size_t kTextInPlace = 14;

  struct Frame {
    Value* value;
    std::size_t element;   // the size of one element
    std::uint32_t room;    // elements its block holds
    std::uint32_t filled;  // elements put so far
  };

  bool fail_with(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool charge(std::size_t bytes) {
    used_ += bytes;
    return used_ <= budget_ || over_budget();
  }
  // Kept out of line so that `charge`, called for every block, stays small enough to inline.
  [[gnu::noinline]] bool over_budget() {
    return fail_with("document needs more than " + std::to_string(budget_) + " bytes of memory");
  }
  bool open(Value&& container, std::size_t element) {
    if (stack_.size() >= kMaxDepth) return fail_with("recursion limit exceeded");
    std::uint32_t room = next_ < sizes_.size() ? sizes_[next_] : 0;
    ++next_;
    if (room > 0) {
      if (!charge(block_cost(8 + std::size_t{room} * element))) return false;
      container.reserve(room);
    }
    Value* slot = place(std::move(container));
    if (!slot) return false;
    stack_.push_back({slot, element, room, 0});
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }
  bool put(Value&& v) {
    if (!place(std::move(v))) return false;
    if (stack_.empty()) done_ = true;
    return true;
  }
  // Puts `v` into the open container (or makes it the root); its place, or null past the budget.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.filled == top.room) {
      // More than counted: the container grows by doubling, as when built.
      std::size_t grown = std::max<std::size_t>(4, std::bit_ceil(std::size_t{top.filled} + 1));
      if (!charge(block_cost(8 + grown * top.element))) return nullptr;
      top.room = static_cast<std::uint32_t>(std::min<std::size_t>(grown, UINT32_MAX));
    }
    ++top.filled;
    if (top.value->is_object()) return &top.value->add_member(std::move(key_), std::move(v));
    return &top.value->push_back(std::move(v));
  }

  std::vector<std::uint32_t> sizes_;
  std::size_t next_ = 0;
  std::size_t budget_;
  std::size_t used_;
  std::vector<Frame> stack_;
  Key key_;
  Value root_;
  bool done_ = false;
  std::string error_;
};

void write_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is copied; anything else becomes U+FFFD so the text stays JSON.
    char32_t cp;
    if (std::size_t len = utf8::decode(s, i, cp)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += utf8::kReplacement;
      ++i;
    }
  }
  out.push_back('"');
}

void write_value(std::string& out, const Value& v);

void write_number(std::string& out, double d) {
  out += format_double(d);
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      out += "null";
      break;
    case Value::Kind::boolean:
      out += v.as_bool() ? "true" : "false";
      break;
    case Value::Kind::integer:
      out += std::to_string(v.as_int());
      break;
    case Value::Kind::unsigned_integer:
      out += std::to_string(v.as_uint());
      break;
    case Value::Kind::number:
      write_number(out, v.as_double());
      break;
    case Value::Kind::string:
      write_string(out, v.as_string());
      break;
    case Value::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, e);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string format_double(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, taken apart from the scientific form "d.ddde±xx".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp = std::atoi(sci.c_str() + epos + 1);
  double a = std::fabs(d);
  if (a >= 1e-5 && a < 1e16) {
    if (exp >= 0) {
      std::size_t int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len, std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

Result<Value> parse(std::string_view text) {
  return parse(text, text.size() * kTreeBytesPerByte + kTreeBytesExtra);
}

Result<Value> parse(std::string_view text, std::size_t budget) {
  Scan found = scan(text);
  if (found.nul != std::string_view::npos)
    return fail("syntax error at " + position(text, found.nul) + ": a NUL byte outside a string");
  Builder b(std::move(found.sizes), budget);
  if (!b.within_budget()) return b.finish(false);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  return b.finish(ok);
}

std::string write(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

Value sorted(const Value& value) {
  if (value.is_array()) {
    Array a;
    a.reserve(value.as_array().size());
    for (const auto& e : value.as_array()) a.push_back(sorted(e));
    return Value(std::move(a));
  }
  if (value.is_object()) {
    Object o;
    o.reserve(value.as_object().size());
    for (const auto& [k, e] : value.as_object()) o.emplace_back(k, sorted(e));
    std::stable_sort(o.begin(), o.end(), [](const Member& x, const Member& y) { return x.first < y.first; });
    return Value(std::move(o));
  }
  return value;
}

}  // namespace ovix::json
