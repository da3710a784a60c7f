// Feeds arbitrary bytes to the settings file's lenient parse. Whatever it reads, the file written
// from it must read back as the same settings without a warning (but the one for a newer
// version), and writing that again must give the same bytes; the compact layout reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/quorvel_config.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvel::QuorvelConfig;
  const QuorvelConfig::Parsed parsed =
      QuorvelConfig::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto written = parsed.config.serialized(parsed.raw);
  if (!written.isOk()) return 0;  // no JSON form: nothing is written
  const QuorvelConfig::Parsed reread = QuorvelConfig::parse(*written);
  check(reread.isObject);
  // Only a version newer than this build understands is reported again.
  check(reread.warnings.size() == (parsed.config.version > QuorvelConfig::currentVersion ? 1u : 0u));
  check(reread.config == parsed.config);
  const auto rewritten = reread.config.serialized(reread.raw);
  check(rewritten.isOk() && *rewritten == *written);
  // The compact layout, for a file too large for the pretty one, holds the same.
  const auto compact = parsed.config.serialized(parsed.raw, quorvel::JSONValue::Layout::compact);
  check(compact.isOk() && QuorvelConfig::parse(*compact).raw == reread.raw);
  return 0;
}
