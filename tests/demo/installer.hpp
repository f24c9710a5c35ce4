#pragma once
// The demo's installer file: made-up bytes generated as they are sent, never stored, the same on
// every run and for every range, and paced like a real download so that pausing, resuming and
// cancelling can be tried by hand.
#include <cstddef>
#include <optional>
#include <string>

#include "demo.hpp"

namespace ovix::demo {

inline constexpr const char* kInstallerName = "MinecraftEducation-Demo.dmg";

struct InstallerBody {
  std::size_t size = 0;
  std::size_t bytes_per_second = 0;  // 0: as fast as the connection takes it
};

// What scripts/run serves: big and slow enough to pause, resume and cancel.
inline constexpr InstallerBody kLargeInstaller{320 * 1024 * 1024 + 123, 16 * 1024 * 1024};
// --small-installer, for the end-to-end tests: done in about half a second.
inline constexpr InstallerBody kSmallInstaller{4 * 1024 * 1024 + 123, 8 * 1024 * 1024};

// "MinecraftEducation-Demo.dmg, 320 MiB at 16 MiB/s", for people trying the demo.
std::string describe(const InstallerBody& body);

// The body's bytes [offset, offset + n) into `out`; each depends only on its own offset.
void fill_installer(std::size_t offset, char* out, std::size_t n);

// GET of the installer: the whole body (200), or for "Range: bytes=N-" (or "bytes=N-M") the bytes
// from N (206 with Content-Range); 416 for other ranges and those that reach past the end. `cut_after`, when
// set, drops a whole-body answer after that many bytes.
Reply installer_reply(const InstallerBody& body, const RecordedRequest& r,
                      std::optional<std::size_t> cut_after);

}  // namespace ovix::demo
