/*
 * Slides the fixed-length level window by one, setting a whole new vector so observers see a
 * single change.
 */
#include "app/hud/hud_model.h"

namespace quorvel {

void HUDModel::push(float level) {
  std::vector<float> next(levels.get().begin() + 1, levels.get().end());
  next.push_back(level);
  levels.set(std::move(next));
}

}  // namespace quorvel
