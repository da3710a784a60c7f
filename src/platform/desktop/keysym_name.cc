/*
 * Turns a character into a keysym and lowers it, so 'Q' gives the unshifted 'q', then asks
 * xkbcommon for that keysym's name. When there is no keysym or no name, the result is none.
 */
#include "platform/desktop/keysym_name.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>

namespace quorvel {

std::optional<std::string> keysymName(char32_t character) {
  const xkb_keysym_t keysym = xkb_keysym_to_lower(xkb_utf32_to_keysym(static_cast<std::uint32_t>(character)));
  std::array<char, 64> name{};
  if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) return std::nullopt;
  return std::string(name.data());
}

}  // namespace quorvel
