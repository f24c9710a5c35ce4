#pragma once
// The URIs a web view meets, read with GLib: their origins and schemes; and links handed to the
// desktop (which go is platform/navigation.hpp's).
#include <optional>
#include <string>

namespace ovix::platform::gtk {

// "scheme://host[:port]" of an absolute URI with a host (web_origin), or nothing.
std::optional<std::string> origin_of(const char* uri);
// The URI's scheme in lower case; empty when it has none.
std::string scheme_of(const char* uri);
// Hands the link to the system's default handler when opens_outside says it goes.
void open_externally(const char* uri, bool web_only);

}  // namespace ovix::platform::gtk
