#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/quorvel_config.h"

namespace quorvel {

// The edits of the list of apps that always get their text through the clipboard.
struct PasteModeApps {
  PasteModeApps() = delete;

  // Removes every entry equal to `id`; the others keep their order.
  static void remove(QuorvelConfig& config, std::string_view id);
  // Appends, in order, each of `ids` the list does not hold yet (a duplicate among them once);
  // invalid desktop-file IDs are skipped.
  static void add(QuorvelConfig& config, const std::vector<std::string>& ids);
};

}  // namespace quorvel
