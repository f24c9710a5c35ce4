#pragma once
// A desktop of the test's own: XDG data and configuration folders in which the default
// application for folders, disk images, launchers, scripts and web links is a real executable
// that records what it was handed. GLib reads these folders once per process, so the desktop is
// made once, before anything uses GLib: a test file names it in a namespace-scope initializer,
//   const RecordingDesktop& desktop = recording_desktop();
#include <cstddef>
#include <string>
#include <vector>

#include "fake_tools.hpp"

namespace ovix::test {

class RecordingDesktop {
 public:
  RecordingDesktop();
  RecordingDesktop(const RecordingDesktop&) = delete;
  RecordingDesktop& operator=(const RecordingDesktop&) = delete;

  // What each start of the handler was handed (a path for a local file, else the URL); starts
  // that overlap may be recorded in any order.
  std::vector<std::vector<std::string>> opened() const;
  // opened() once it holds at least `count` starts, or after five seconds.
  std::vector<std::vector<std::string>> wait_opened(std::size_t count) const;
  void clear() const;
  // Takes the handler's program away, so that starting it fails, or puts it back.
  void remove_handler() const;
  void restore_handler() const;

 private:
  mutable FakeTools tools_;  // the handler program and its record
};

const RecordingDesktop& recording_desktop();

}  // namespace ovix::test
