/*
 * Applies the change through the store, then always calls refresh, even when nothing changed.
 */
#include "app/windows/config_edit.h"

#include "app/state/config_store.h"

namespace quorvel {

void editConfig(ConfigStore& store, const std::function<void(QuorvelConfig&)>& change,
                const std::function<void()>& refresh) {
  store.update(change);
  refresh();
}

}  // namespace quorvel
