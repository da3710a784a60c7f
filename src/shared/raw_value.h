#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// The case of a string-backed enumeration (allCases(), rawValue()) whose raw value is exactly
// `raw`, case-sensitive.
template <typename Enumeration>
std::optional<Enumeration> caseWithRawValue(std::string_view raw) {
  for (Enumeration candidate : Enumeration::allCases()) {
    if (candidate.rawValue() == raw) return candidate;
  }
  return std::nullopt;
}

}  // namespace quorvel
