/*
 * Logs the detail first, then wraps the user's text as an UpdateError of kind other or as a plain
 * Error, so a caller reports and returns in one statement.
 */
#include "app_update/update_error.hpp"

#include "platform/log.hpp"

namespace ovix::app_update {

UpdateError other_error(std::string text, std::string_view detail) {
  OVIX_LOG(warn, "ovix::app_update", "[OVIX] update: " + std::string(detail));
  return update_error(UpdateError::Kind::other, std::move(text));
}

Error refusal(std::string text, std::string_view detail) {
  OVIX_LOG(warn, "ovix::app_update", "[OVIX] update: " + std::string(detail));
  return fail(std::move(text));
}

}  // namespace ovix::app_update
