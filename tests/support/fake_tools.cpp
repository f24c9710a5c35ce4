/*
 * Builds throwaway shell scripts that stand in for system programs and reads back how they were
 * called. Each script first appends its arguments to a ".calls" file beside it, then runs the body
 * it was given; the reading side parses that file, so the record format is shared between the two
 * and must change in both. Scripts, records and canned output live in one temporary folder, which
 * is deleted with its owner.
 */
#include "fake_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace ovix::test {
namespace {

std::filesystem::path make_temp_dir(const char* stem) {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the string
  // returned afterwards holds the real folder name.
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return tmpl;
}

// Written under another name and renamed into place with the descriptor closed, so a
// concurrent spawn never sees a half-written script (or one still open for writing).
void put_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::filesystem::path tmp = path;
  tmp += ".writing";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + tmp.string());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      ::close(fd);
      throw std::system_error(errno, std::generic_category(), "write");
    }
    // write() may take fewer bytes than offered; the loop drops those taken and offers the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  ::chmod(tmp.c_str(), mode);
  std::filesystem::rename(tmp, path);
}

// Single-quotes a path for sh. A quote inside closes the string, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

FakeTools::FakeTools() : dir_(make_temp_dir("ovix-fake-tools")) {}

FakeTools::~FakeTools() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path FakeTools::write(std::string_view name, std::string_view body) {
  std::filesystem::path target = path(name);
  std::filesystem::path log = target;
  log += ".calls";
  // printf repeats its format for every argument, so a call with -a and "x y" appends 2, -a and "x
  // y", each ended by a NUL. The count in front marks where a call ends, and spaces, newlines and
  // empty arguments survive. A call without arguments records just 0.
  std::string script = "#!/bin/sh\nprintf '%s\\000' \"$#\" \"$@\" >> " + quoted(log) + "\n";
  script += body;
  if (!script.empty() && script.back() != '\n') script += '\n';
  put_file(target, script, 0755);
  return target;
}

std::filesystem::path FakeTools::write_answer(std::string_view name, std::string_view out, int code,
                                              std::string_view err) {
  std::filesystem::path out_file = path(name), err_file = path(name);
  out_file += ".stdout";
  err_file += ".stderr";
  // The output goes to files that the script cats, so its bytes need no shell quoting. They are in
  // place before the script that reads them.
  put_file(out_file, out, 0644);
  put_file(err_file, err, 0644);
  return write(
      name, "cat " + quoted(out_file) + "\ncat " + quoted(err_file) + " >&2\nexit " + std::to_string(code));
}

std::vector<std::vector<std::string>> FakeTools::calls(std::string_view name) const {
  std::filesystem::path log = path(name);
  log += ".calls";
  std::vector<std::string> fields;
  {
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    // No record can be opened, as when the fake has not been called yet: no calls.
    if (fd < 0) return {};
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
      if (data[i] == '\0') {
        fields.push_back(data.substr(start, i - start));
        start = i + 1;
      }
  }
  std::vector<std::vector<std::string>> result;
  for (std::size_t i = 0; i < fields.size();) {
    std::size_t count = std::stoul(fields[i++]);
    // A last call whose arguments are not all recorded yet is left out.
    if (i + count > fields.size()) break;
    result.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i),
                        fields.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
  }
  return result;
}

system::ToolPaths FakeTools::table() const {
  system::ToolPaths t;
  t.open = path("open").string();
  t.mdfind = path("mdfind").string();
  t.defaults = path("defaults").string();
  t.plutil = path("plutil").string();
  t.ioreg = path("ioreg").string();
  t.ditto = path("ditto").string();
  t.hdiutil = path("hdiutil").string();
  t.sw_vers = path("sw_vers").string();
  return t;
}

TempDir::TempDir() : path_(make_temp_dir("ovix-test")) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ovix::test
