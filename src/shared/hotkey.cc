/*
 * Maps each of the two push-to-talk keys to its settings string, key code, modifier mask and UTF-8
 * label, using one exhaustive switch per property.
 */
#include "shared/hotkey.h"

#include "shared/raw_value.h"

namespace quorvel {

std::optional<Hotkey> Hotkey::fromRawValue(std::string_view raw) {
  return caseWithRawValue<Hotkey>(raw);
}

std::string_view Hotkey::rawValue() const {
  switch (value_) {
    case rightCommand: return "rightCommand";
    case rightOption: return "rightOption";
  }
  // Reached only when value_ holds no enumerator. The result is then an empty view, like the zeros
  // below.
  return {};
}

std::uint16_t Hotkey::keyCode() const {
  switch (value_) {
    case rightCommand: return 54;
    case rightOption: return 61;
  }
  return 0;
}

std::uint64_t Hotkey::deviceMask() const {
  switch (value_) {
    case rightCommand: return 0x10;
    case rightOption: return 0x40;
  }
  return 0;
}

std::string_view Hotkey::displayName() const {
  switch (value_) {
    case rightCommand: return "Right ⌘";
    case rightOption: return "Right ⌥";
  }
  return {};
}

}  // namespace quorvel
