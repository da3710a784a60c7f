// Feeds arbitrary bytes to the reader of lent-keys records, which any X client can set on the
// root window. Whatever decodes must encode to the same bytes and hold only what typing lends;
// nothing may crash, hang or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/x11/lent_keys_record.h"
#include "platform/x11/xkb_key_syms.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvel::LentKeysRecord;
  constexpr std::uint32_t kUid = 1000;
  const auto keys = LentKeysRecord::decode(data, size, kUid, 8, 255);
  if (!keys) return 0;
  for (const auto& [kc, entries] : *keys) {
    check(kc >= 8);
    check(quorvel::XkbKeySyms::typesNothing(entries.first));
    check(quorvel::XkbKeySyms::wellFormed(entries.second));
  }
  const auto again = LentKeysRecord::encode(*keys, kUid);
  check(again.size() == size && std::equal(again.begin(), again.end(), data));
  return 0;
}
