#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::ipc {

// Bounds on everything a peer sends. Any violation closes the connection. The frame limit comes
// from each interface (Interface::maxFrameBytes).
inline constexpr std::size_t kMaxNameBytes = 4096;  // class names, keys, identifiers, protocol names
inline constexpr int kMaxNesting = 8;                // objects inside objects
// Room for a reply's texts, errors and records, whatever the calls of its interface carry.
inline constexpr std::size_t kMinFrameLimitBytes = 1024 * 1024;
// The random challenge of a handshake: the service's hello carries it, the client's echoes it.
inline constexpr std::size_t kChallengeBytes = 32;
inline constexpr std::uint32_t kWireVersion = 2;

}  // namespace quorvel::ipc
