#include "app_update/manifest.hpp"

#include "app_update/texts.hpp"
#include "app_update/update_error.hpp"
#include "json/json.hpp"
#include "json/read.hpp"

namespace ovix::app_update {

namespace {

// The only member named `key`, nullptr when there is none; a repeated key is an error.
Result<const json::Value*> member(const json::Value& obj, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& [k, v] : obj.as_object()) {
    if (k != key) continue;
    if (found)
      return refusal(texts::kBadManifest, "the update manifest repeats the key `" + std::string(key) + "`");
    found = &v;
  }
  return found;
}

Result<std::optional<std::string>> text(const json::Value& obj, std::string_view key) {
  auto m = member(obj, key);
  if (!m) return std::move(m).take_error();
  if (!*m || (*m)->is_null()) return std::optional<std::string>();
  if (!(*m)->is_string())
    return refusal(texts::kBadManifest, "the update manifest's `" + std::string(key) + "` is not text");
  return std::optional<std::string>((*m)->as_string());
}

}  // namespace

Result<Release> read_manifest(std::string_view body, std::string_view platform_key) {
  auto doc = json::parse(body);
  if (!doc) return refusal(texts::kBadManifest, "the update manifest is not JSON: " + doc.error());
  if (!doc->is_object()) return refusal(texts::kBadManifest, "the update manifest is not a JSON object");
  const json::Value& m = *doc;

  Release r;
  auto version = text(m, "version");
  if (!version) return std::move(version).take_error();
  if (!*version) {
    version = text(m, "name");
    if (!version) return std::move(version).take_error();
  }
  if (!*version) return refusal(texts::kBadManifest, "the update manifest names no version");
  r.version = **version;

  auto notes = text(m, "notes");
  if (!notes) return std::move(notes).take_error();
  r.notes = *notes;
  auto date = text(m, "pub_date");
  if (!date) return std::move(date).take_error();
  r.pub_date = *date;

  auto force = member(m, "force");
  if (!force) return std::move(force).take_error();
  r.force = *force && (*force)->is_bool() && (*force)->as_bool();

  const json::Value* source = &m;
  auto platforms = member(m, "platforms");
  if (!platforms) return std::move(platforms).take_error();
  if (*platforms && !(*platforms)->is_null()) {
    if (!(*platforms)->is_object())
      return refusal(texts::kBadManifest, "the update manifest's `platforms` is not an object");
    auto entry = member(**platforms, platform_key);
    if (!entry) return std::move(entry).take_error();
    if (*entry) {
      if (!(*entry)->is_object())
        return refusal(texts::kBadManifest,
                       "the update manifest's `" + std::string(platform_key) + "` is not an object");
      source = *entry;
    }
  }
  auto url = text(*source, "url");
  if (!url) return std::move(url).take_error();
  auto signature = text(*source, "signature");
  if (!signature) return std::move(signature).take_error();
  if (!*url || !*signature)
    return refusal(texts::kNoPackageForUs,
                   "the update manifest has no package for " + std::string(platform_key));
  r.url = **url;
  r.signature = **signature;
  return r;
}

}  // namespace ovix::app_update
