#pragma once
// The web views save nothing to disk: a page a view cannot show is refused where its response is
// decided, and a download the engine starts all the same is cancelled before it has a file (the
// engine's own would write into the user's download folder or home, and delete a file of the same
// name).
#include <webkit2/webkit2.h>

namespace ovix::platform::gtk {

// The view shows the response itself: a type it shows, not sent as an attachment.
bool shows(WebKitResponsePolicyDecision* decision);
// Every download started in `context` is cancelled.
void refuse_downloads(WebKitWebContext* context);

}  // namespace ovix::platform::gtk
