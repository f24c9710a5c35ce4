#pragma once
// Origins and schemes of the URIs a web view meets, and links handed to the desktop.
#include <optional>
#include <string>

namespace ovix::platform::gtk {

// "scheme://host[:port]" of an absolute http(s) URI, or nothing.
std::optional<std::string> origin_of(const char* uri);
// The URI's scheme in lower case; empty when it has none.
std::string scheme_of(const char* uri);
bool is_web(const std::string& scheme);
// Links that target a new window go to the system's default handler, for these schemes only:
// http(s), and with `web_only` false also mailto and tel.
void open_externally(const char* uri, bool web_only);

}  // namespace ovix::platform::gtk
