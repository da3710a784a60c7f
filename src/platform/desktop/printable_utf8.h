#pragma once

#include <string_view>

namespace quorvel {

// Well-formed UTF-8 without control characters (C0 or DEL): text a desktop entry or a unit
// file can carry on one line.
bool isPrintableUtf8(std::string_view text);

}  // namespace quorvel
