#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::bench {

// One "<Field>:  <n> kB" line of /proc/self/status, in bytes; 0 when it is missing.
std::uint64_t processStatusBytes(std::string_view field);

}  // namespace quorvel::bench
