#include "app/windows/paste_mode_apps.h"

#include <algorithm>

#include "platform/desktop/desktop_entry.h"

namespace quorvel {

void PasteModeApps::remove(QuorvelConfig& config, std::string_view id) {
  std::erase_if(config.pasteModeApps, [id](const std::string& entry) { return entry == id; });
}

void PasteModeApps::add(QuorvelConfig& config, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // Only IDs that are safe wherever the rest of the app uses them.
    if (!DesktopEntry::isValidId(id)) continue;
    if (std::ranges::find(config.pasteModeApps, id) == config.pasteModeApps.end()) config.pasteModeApps.push_back(id);
  }
}

}  // namespace quorvel
