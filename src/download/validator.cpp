/*
 * Keeps a small JSON record of which version of a file an HTTP answer served, so that a later
 * answer can be compared with it. validator_of builds the record from the answer's headers,
 * write_validator saves it beside the partial file, read_validator brings it back, and
 * names_another checks a new answer against it. ValidatorFile is the form on disk; its loosely
 * typed fields pass through text_of and size_of when read, so a field of the wrong type costs only
 * that field.
 */
#include "download/validator.hpp"

#include <system_error>

#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/fs.hpp"

namespace ovix::download {
namespace {

namespace http = platform::http;

// Far more than three short fields need.
constexpr std::size_t kMaxBytes = 4096;

// A weak ETag ("W/...") says the content may differ, so it cannot vouch for a byte range.
std::string strong_etag(const http::Response& head) {
  auto etag = head.header("etag");
  return etag && !etag->empty() && etag->front() == '"' ? *etag : std::string();
}

// The file as written. Each member takes any value: one of another type reads as not given.
struct ValidatorFile {
  json::Value etag;
  json::Value last_modified;
  json::Value total;
};

constexpr auto json_form(json::Of<ValidatorFile>) {
  return json::record<ValidatorFile>("ValidatorFile", json::defaulted("etag", &ValidatorFile::etag),
                                     json::defaulted("lastModified", &ValidatorFile::last_modified),
                                     json::defaulted("total", &ValidatorFile::total));
}

std::string text_of(const json::Value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

// A whole number of bytes, else 0.
std::uint64_t size_of(const json::Value& v) {
  if (v.is_uint()) return v.as_uint();
  return v.is_int() && v.as_int() >= 0 ? static_cast<std::uint64_t>(v.as_int()) : 0;
}

}  // namespace

// Silence is no difference: when an ETag is held, an answer without a strong one gives false, and
// Last-Modified is not consulted. With "a" held, an answer of "b" gives true and W/"a" gives
// false.
bool Validator::names_another(const http::Response& head) const {
  if (!etag.empty()) {
    const std::string theirs = strong_etag(head);
    return !theirs.empty() && theirs != etag;
  }
  auto modified = head.header("last-modified");
  return !last_modified.empty() && modified && *modified != last_modified;
}

std::optional<Validator> validator_of(const http::Response& head, std::uint64_t total) {
  Validator v;
  v.etag = strong_etag(head);
  if (v.etag.empty()) v.last_modified = head.header("last-modified").value_or("");
  v.total = total;
  // A size alone is worth keeping: without either header, a total of 500 still gives a record and
  // a total of 0 gives none.
  if (v.if_range().empty() && total == 0) return std::nullopt;
  return v;
}

std::filesystem::path validator_path(const std::filesystem::path& part_path) {
  std::filesystem::path out = part_path;
  // += extends the file name itself, where / would name a child: x.part becomes x.part.validator.
  out += ".validator";
  return out;
}

std::optional<Validator> read_validator(const std::filesystem::path& part_path) {
  auto read = files::read_file(validator_path(part_path), kMaxBytes);
  if (!read.ok()) return std::nullopt;
  auto file = json::decode_object<ValidatorFile>(read.bytes);
  if (!file) return std::nullopt;
  return Validator{text_of(file->etag), text_of(file->last_modified), size_of(file->total)};
}

Result<void> write_validator(const std::filesystem::path& part_path, const Validator& validator) {
  const ValidatorFile file{validator.etag, validator.last_modified, validator.total};
  return files::write_atomic(validator_path(part_path), json::write(json::write_record(file)));
}

void remove_validator(const std::filesystem::path& part_path) {
  std::error_code ignored;
  std::filesystem::remove(validator_path(part_path), ignored);
}

}  // namespace ovix::download
