#pragma once
// Fake system tools: small shell scripts written into a temporary folder, and a tool table
// pointing at them. A tool that has not been written is missing, as on a machine without it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "system/system.hpp"

namespace ovix::test {

class FakeTools {
 public:
  FakeTools();
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Path of the fake named `name` ("open", "mdfind", …, or any other name such as "ovixctl").
  std::filesystem::path path(std::string_view name) const { return dir_ / std::string(name); }

  // Writes an executable `#!/bin/sh` script with `body` as the fake `name`; returns its path.
  // Every fake written this way also records each call's arguments (see calls()).
  std::filesystem::path write(std::string_view name, std::string_view body);

  // A fake that prints `out` to stdout and `err` to stderr (bytes as given) and exits with `code`.
  std::filesystem::path write_answer(std::string_view name, std::string_view out, int code = 0,
                                     std::string_view err = {});

  // The argument lists of every call of fake `name` so far, in order.
  std::vector<std::vector<std::string>> calls(std::string_view name) const;

  // The tool table with every macOS tool pointing into dir() (written or not).
  system::ToolPaths table() const;

 private:
  std::filesystem::path dir_;
};

// A fresh temporary folder removed with everything in it at the end of its life.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ovix::test
