#pragma once
// What the answer that began a partial file said of the file: its validator (a strong ETag, else
// Last-Modified) and the whole file's size. Kept beside the partial file as "<name>.part.validator"
// so that a resume appends only to the same version of the same file. It is written before the
// partial file's first byte and removed only after the partial file is gone or in place, so it
// never describes another file than the one beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/http.hpp"

namespace ovix::download {

struct Validator {
  std::string etag;           // strong only; empty: none
  std::string last_modified;  // used when there is no ETag; empty: none
  std::uint64_t total = 0;    // the whole file's size as the answer stated it; 0: not stated

  // The If-Range value: the ETag, else Last-Modified; empty when the answer gave neither.
  const std::string& if_range() const { return etag.empty() ? last_modified : etag; }
  // The answer `head` names a version of its own that is not this one.
  bool names_another(const platform::http::Response& head) const;
  bool operator==(const Validator&) const = default;
};

// What `head` says of the file whose whole size is `total` (0: unknown); none when it says nothing.
std::optional<Validator> validator_of(const platform::http::Response& head, std::uint64_t total);

std::filesystem::path validator_path(const std::filesystem::path& part_path);

// The validator kept for the partial file at `part_path`; none when there is none or it cannot be
// read: no JSON object, or a key given twice (then the partial file counts as one without a
// validator). A text that is no string, or a size that is no whole number, reads as not given.
std::optional<Validator> read_validator(const std::filesystem::path& part_path);
// Written whole or not at all (files::write_atomic); the error is the system's text.
Result<void> write_validator(const std::filesystem::path& part_path, const Validator& validator);
// Failures are ignored: a validator without its partial file is never read.
void remove_validator(const std::filesystem::path& part_path);

}  // namespace ovix::download
