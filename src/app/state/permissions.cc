/*
 * Maps Microphone values to and from their raw strings through one five-entry table, so both
 * directions stay in step.
 */
#include "app/state/permissions.h"

#include <array>
#include <utility>

namespace quorvel {
namespace {

constexpr std::array<std::pair<Permissions::Microphone, std::string_view>, 5> kRawValues{{
    {Permissions::Microphone::authorized, "authorized"},
    {Permissions::Microphone::denied, "denied"},
    {Permissions::Microphone::restricted, "restricted"},
    {Permissions::Microphone::notDetermined, "notDetermined"},
    {Permissions::Microphone::unknown, "unknown"},
}};

}  // namespace

std::string_view Permissions::rawValue(Microphone value) {
  for (const auto& [candidate, raw] : kRawValues) {
    if (candidate == value) return raw;
  }
  // Reached only for a value missing from the table.
  return "unknown";
}

std::optional<Permissions::Microphone> Permissions::microphoneFromRawValue(std::string_view raw) {
  for (const auto& [value, candidate] : kRawValues) {
    // The comparison is exact and case-sensitive: "Denied" matches nothing and gives nullopt.
    if (candidate == raw) return value;
  }
  return std::nullopt;
}

}  // namespace quorvel
