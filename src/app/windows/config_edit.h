#pragma once

#include <functional>

#include "shared/quorvel_config.h"

namespace quorvel {

class ConfigStore;

// A settings page's one way to change a setting: through the store's update (published and
// written only when the record changes), then the page shows the store's value again, so a
// control never shows a choice the store did not take.
void editConfig(ConfigStore& store, const std::function<void(QuorvelConfig&)>& change,
                const std::function<void()>& refresh);

}  // namespace quorvel
