#pragma once
// Placeholder: the shared UI records are being built; names are final.
#include <optional>
#include <string>

namespace ovix {

struct AccountInfo {
  std::string account;
  std::string phone_masked;
  std::optional<std::string> entitlement_until;
  std::optional<std::string> benefit_note;
};
struct OptimizeStatus {};
struct Diagnostics {};
struct BookRequest {};

}  // namespace ovix
