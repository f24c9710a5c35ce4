#pragma once
// The update manifest: the JSON object the update service answers to a check.
//
//   {"version": "2.1.0", "notes": "…", "pub_date": "2026-12-01T08:00:00Z", "force": false,
//    "platforms": {"darwin-x86_64": {"url": "https://…", "signature": "…"}}}
//
// "name" is accepted for "version"; "url" and "signature" may stand at the top level instead of
// under "platforms" (an entry for our platform wins). "notes", "pub_date" and "force" are
// optional; other keys are ignored. A key it names that appears twice is refused, whether or not
// it is read.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ovix::app_update {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
  bool force = false;     // the raw "force" value when it is a JSON boolean
};

// Reads a manifest for the platform key ("darwin-x86_64"); the error is the user's text (what
// exactly is wrong goes to the log).
Result<Release> read_manifest(std::string_view body, std::string_view platform_key);

}  // namespace ovix::app_update
