/*
 * Reads a memory field of the current process from /proc/self/status and converts it from
 * kilobytes to bytes, so "VmRSS:   1234 kB" gives 1263616.
 */
#include "bench/process_status.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::bench {

std::uint64_t processStatusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Requires the field name followed directly by ':', so a longer field that shares the prefix
    // does not match. Only the first matching line is used.
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
    std::istringstream value(line.substr(field.size() + 1));
    std::uint64_t kilobytes = 0;
    value >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

}  // namespace quorvel::bench
