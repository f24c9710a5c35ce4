#pragma once
// The build-time configuration and the embedded page, generated from config/ and the web UI's
// build output by cmake/embed.py.
#include <cstdint>
#include <span>
#include <string_view>

namespace ovix::embedded {

struct File {
  std::string_view key;  // "/index.html"
  std::string_view mime;
  std::string_view bytes;
};

struct Identity {
  std::string_view product_name;
  std::string_view executable;
  std::string_view identifier;
  std::string_view description;
  std::span<const std::string_view> authors;
};

struct Window {
  std::string_view label;
  std::string_view title;
  std::string_view url;
  int width, height, min_width, min_height;
  bool hidden_title;
  std::uint8_t background[4];  // RGBA
};

struct Updater {
  bool insecure_transport;
  std::span<const std::string_view> endpoints;
  std::string_view pubkey;  // Base64 of the two-line minisign public key
  std::uint64_t max_package_bytes;
};

std::span<const File> assets();
// Policy hash sources of every script file: "'sha256-…'".
std::span<const std::string_view> script_hashes();
std::span<const std::string_view> csp_directives();
// Permission identifiers granted to local pages of the windows in main_windows().
std::span<const std::string_view> main_permissions();
std::span<const std::string_view> main_windows();
const Identity& identity();
const Window& window();
const Updater& updater();
std::string_view dev_url();

}  // namespace ovix::embedded
