#include "download/validator.hpp"

#include <system_error>

#include "json/json.hpp"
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

std::string text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
}

}  // namespace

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
  if (v.if_range().empty() && total == 0) return std::nullopt;
  return v;
}

std::filesystem::path validator_path(const std::filesystem::path& part_path) {
  std::filesystem::path out = part_path;
  out += ".validator";
  return out;
}

std::optional<Validator> read_validator(const std::filesystem::path& part_path) {
  auto read = files::read_file(validator_path(part_path), kMaxBytes);
  if (!read.ok()) return std::nullopt;
  auto parsed = json::parse(read.bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Validator v;
  v.etag = text_member(*parsed, "etag");
  v.last_modified = text_member(*parsed, "lastModified");
  if (const json::Value* total = parsed->find("total"); total && total->is_uint())
    v.total = total->as_uint();
  else if (total && total->is_int() && total->as_int() >= 0)
    v.total = static_cast<std::uint64_t>(total->as_int());
  return v;
}

Result<void> write_validator(const std::filesystem::path& part_path, const Validator& validator) {
  json::Value v = json::Value::object();
  v.set("etag", validator.etag);
  v.set("lastModified", validator.last_modified);
  v.set("total", validator.total);
  return files::write_atomic(validator_path(part_path), json::write(v));
}

void remove_validator(const std::filesystem::path& part_path) {
  std::error_code ignored;
  std::filesystem::remove(validator_path(part_path), ignored);
}

}  // namespace ovix::download
