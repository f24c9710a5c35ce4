#pragma once
// Hands files, folders and links to the desktop: whatever the user's default application for each
// does with them. On Linux that is the desktop's default handler (or the portal inside a sandbox);
// on macOS it would be /usr/bin/open, and /usr/bin/open -R for revealing.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace ovix::opener {

// Opens `target`, an absolute path of a file or folder or a URL, with its default application,
// without waiting for that application. A mailto: link goes as navigation.hpp's desktop_link has
// it (no attachment, no other header). Fails with the system's reason when none can be started.
Result<void> open(const std::string& target);

// Shows `file` in the file manager, selected where the file manager can do that, else opens the
// folder holding it. Returns at once; the work and its failures (logged) happen on the blocking pool.
void reveal(const std::filesystem::path& file);

}  // namespace ovix::opener
