#pragma once
// Reading a page's script message and answering it in its reply (page_calls.cpp).
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/bridge.hpp"

namespace ovix::platform::gtk {

// A text member of a message object.
std::optional<std::string> text_member(JSCValue* object, const char* name);
// The call the shell client posted: {cmd, id, args: JSON text} or {…, unwritable: {key, reason}}.
PageMessage read_page_message(JSCValue* message);
// Answers the message with `text`.
void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text);

}  // namespace ovix::platform::gtk
