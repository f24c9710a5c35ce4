/*
 * Works out an identifier for this device from three sources in falling order of preference: a
 * hash of the hardware UUID that ioreg prints, the identifier kept in device.json, then a fresh
 * random one. The hardware path never reads the file but still writes its result there, so a later
 * run in which ioreg gives nothing finds the same identifier again. Trouble with the file is at
 * most logged, and the caller gets an identifier either way.
 */
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/crypto.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "system/system.hpp"

namespace ovix::system {
namespace {

// Mixed into the hardware hash. Fixed forever: changing it changes every device identifier.
constexpr std::string_view device_salt = "qy-ovix-device";
static_assert(device_salt.size() == 14);

// The quotes belong to the key, so a longer property name that merely contains these letters does
// not match.
constexpr std::string_view uuid_key = "\"IOPlatformUUID\"";

// The file holds an identifier and its source: far less than this. A larger one is damaged.
constexpr std::size_t kDeviceFileLimit = 4096;

// device.json. Only the identifier is read back, so "source" may hold any value.
struct DeviceFile {
  std::string device_id;
  json::Value source;  // "hardware" or "random" as written
};

constexpr auto json_form(json::Of<DeviceFile>) {
  return json::record<DeviceFile>("DeviceFile", json::field("deviceId", &DeviceFile::device_id),
                                  json::defaulted("source", &DeviceFile::source));
}

std::optional<std::string> uuid_from_line(std::string_view line) {
  auto key = line.find(uuid_key);
  if (key == std::string_view::npos) return std::nullopt;
  auto eq = line.find('=', key);
  if (eq == std::string_view::npos) return std::nullopt;
  // Trimming comes first: a blank outside the quotes would stop the two loops below from reaching
  // them.
  std::string_view value = text::trim(line.substr(eq + 1));
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 in all. Only the length is tested
  // here.
  if (value.size() != 36) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> platform_uuid(const ToolPaths& tools) {
  ToolResult r = run(tools.ioreg, {"-rd1", "-c", "IOPlatformExpertDevice"});
  // The exit status is not consulted: a tool that did not start leaves stdout empty, so the loop
  // never runs.
  std::string_view rest = r.stdout_text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto uuid = uuid_from_line(line)) return uuid;
  }
  return std::nullopt;
}

void store(const std::filesystem::path& file, const std::string& id, const char* source) {
  const std::string text = json::write(json::write_record(DeviceFile{id, source}));
  if (auto written = files::write_atomic(file, text); !written)
    OVIX_LOG(warn, "ovix::system", "[OVIX] device.json not written: " + written.error());
}

std::optional<std::string> stored_id(const std::filesystem::path& file) {
  auto read = files::read_file(file, kDeviceFileLimit);
  if (read.refused()) OVIX_LOG(warn, "ovix::system", "[OVIX] device.json not read: " + read.reason);
  if (!read.ok() || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  auto stored = json::decode_object<DeviceFile>(read.bytes);
  if (!stored) return std::nullopt;
  return std::move(stored->device_id);
}

}  // namespace

std::string load_device_id(const std::filesystem::path& dir, const ToolPaths& tools) {
  const std::filesystem::path file = dir / "device.json";
  if (auto uuid = platform_uuid(tools)) {
    std::string text(device_salt);
    text += ':';
    text += *uuid;
    // SHA-256 in hex is 64 digits; the first 32 are kept, which is 128 bits.
    std::string id = crypto::sha256_hex(text).substr(0, 32);
    store(file, id, "hardware");
    return id;
  }
  if (auto id = stored_id(file)) return *id;
  std::string id = crypto::uuid_v4();
  store(file, id, "random");
  return id;
}

}  // namespace ovix::system
