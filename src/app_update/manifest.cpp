/*
 * Turns the body of an update answer into a Release: parse it, pick out the known keys, check the
 * type of each value, then choose the package. The first failure ends the read, with one text for
 * the user and a more exact one for the log. Values are held as pointers into the parsed document,
 * which must therefore outlive them; the strings are copied into the Release.
 */
#include "app_update/manifest.hpp"

#include <array>
#include <cstddef>

#include "app_update/texts.hpp"
#include "app_update/update_error.hpp"
#include "json/json.hpp"

namespace ovix::app_update {

namespace {

template <std::size_t N>
using Members = std::array<const json::Value*, N>;

// The top level's keys, in the order they are read.
enum Top : std::size_t { kVersion, kName, kNotes, kPubDate, kForce, kPlatforms, kUrl, kSignature };
// Must keep the order of Top, because members() puts the value of keys[i] at index i: "url" is
// entry 6, which is kUrl.
constexpr std::array<std::string_view, 8> kTopKeys = {"version", "name",      "notes", "pub_date",
                                                      "force",   "platforms", "url",   "signature"};
// read_manifest takes index 0 as the address and 1 as the signature, so the fallback in
// package_members builds its pair in this order too.
constexpr std::array<std::string_view, 2> kPackageKeys = {"url", "signature"};

// The members of `obj` named by `keys` (nullptr where absent), found in one pass. A key that stands
// twice is refused whether or not it is read, like a repeated field of any record.
template <std::size_t N>
Result<Members<N>> members(const json::Value& obj, const std::array<std::string_view, N>& keys) {
  Members<N> found{};
  for (const auto& [k, v] : obj.as_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (k != keys[i]) continue;
      // The pointer is set even for a null value, so a null followed by a real value counts as a
      // repeat.
      if (found[i])
        return refusal(texts::kBadManifest, "the update manifest repeats the key `" + std::string(k) + "`");
      found[i] = &v;
    }
  }
  return found;
}

// Absent and null both give an empty optional, and the caller decides whether the field was
// needed. An empty string counts as present, so an empty "version" does not fall back to "name".
Result<std::optional<std::string>> text(const json::Value* m, std::string_view key) {
  if (!m || m->is_null()) return std::optional<std::string>();
  if (!m->is_string())
    return refusal(texts::kBadManifest, "the update manifest's `" + std::string(key) + "` is not text");
  return std::optional<std::string>(m->as_string());
}

// "url" and "signature": from our platform's entry under "platforms" when there is one, else from
// the top level.
Result<Members<2>> package_members(const Members<kTopKeys.size()>& top, std::string_view platform_key) {
  const json::Value* platforms = top[kPlatforms];
  if (platforms && !platforms->is_null()) {
    if (!platforms->is_object())
      return refusal(texts::kBadManifest, "the update manifest's `platforms` is not an object");
    auto entry = members<1>(*platforms, {platform_key});
    if (!entry) return std::move(entry).take_error();
    if (const json::Value* ours = (*entry)[0]) {
      if (!ours->is_object())
        return refusal(texts::kBadManifest,
                       "the update manifest's `" + std::string(platform_key) + "` is not an object");
      // Our entry is taken whole: if it lacks one of the two keys, the top level is not asked, so
      // an address and a signature from different places are never paired.
      return members(*ours, kPackageKeys);
    }
  }
  return Members<2>{top[kUrl], top[kSignature]};
}

}  // namespace

Result<Release> read_manifest(std::string_view body, std::string_view platform_key) {
  auto doc = json::parse(body);
  if (!doc) return refusal(texts::kBadManifest, "the update manifest is not JSON: " + doc.error());
  if (!doc->is_object()) return refusal(texts::kBadManifest, "the update manifest is not a JSON object");
  auto top = members(*doc, kTopKeys);
  if (!top) return std::move(top).take_error();
  const Members<kTopKeys.size()>& m = *top;

  Release r;
  auto version = text(m[kVersion], "version");
  if (!version) return std::move(version).take_error();
  if (!*version) {
    version = text(m[kName], "name");
    if (!version) return std::move(version).take_error();
  }
  if (!*version) return refusal(texts::kBadManifest, "the update manifest names no version");
  r.version = **version;

  auto notes = text(m[kNotes], "notes");
  if (!notes) return std::move(notes).take_error();
  r.notes = *notes;
  auto date = text(m[kPubDate], "pub_date");
  if (!date) return std::move(date).take_error();
  r.pub_date = *date;
  // A "force" of another type reads as false instead of failing the manifest.
  r.force = m[kForce] && m[kForce]->is_bool() && m[kForce]->as_bool();

  auto package = package_members(m, platform_key);
  if (!package) return std::move(package).take_error();
  auto url = text((*package)[0], "url");
  if (!url) return std::move(url).take_error();
  auto signature = text((*package)[1], "signature");
  if (!signature) return std::move(signature).take_error();
  if (!*url || !*signature)
    return refusal(texts::kNoPackageForUs,
                   "the update manifest has no package for " + std::string(platform_key));
  r.url = **url;
  r.signature = **signature;
  return r;
}

}  // namespace ovix::app_update
