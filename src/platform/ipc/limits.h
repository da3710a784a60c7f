#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::ipc {

// Bounds on everything a peer sends. Any violation closes the connection.
inline constexpr std::size_t kMaxFrameBytes = 192u * 1024 * 1024;  // type + serial + body
inline constexpr std::size_t kMaxNameBytes = 4096;  // class names, keys, identifiers, protocol names
inline constexpr int kMaxNesting = 8;                // objects inside objects
inline constexpr std::uint32_t kWireVersion = 1;

}  // namespace quorvel::ipc
