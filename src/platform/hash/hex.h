#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

// Lowercase hexadecimal, two digits per byte.
std::string toHex(std::span<const std::byte> bytes);
std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
