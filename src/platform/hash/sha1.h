#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

using Sha1Digest = std::array<std::uint8_t, 20>;

// For fingerprints only (certificate digests); never for integrity.
Sha1Digest sha1(std::span<const std::byte> bytes);

}  // namespace quorvel
