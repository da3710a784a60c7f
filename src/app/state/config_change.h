#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "shared/quorvel_config.h"

namespace quorvel {

// One change of the settings held as the values it set, so that it can be made again over
// settings someone edited meanwhile without the function that first made it. The list of
// paste-mode apps keeps the entries added and removed, so that an app added by hand meanwhile
// stays; a change that reordered or repeated entries sets the whole list.
class ConfigChange {
 public:
  // What turned `before` into `after`: applied to `before`, it gives `after`.
  static ConfigChange between(const QuorvelConfig& before, const QuorvelConfig& after);
  // Sets every field to `config`'s value.
  static ConfigChange toAll(const QuorvelConfig& config);

  void applyTo(QuorvelConfig& config) const;

 private:
  static constexpr std::size_t kScalarFields = 19;  // every field but the paste-mode apps

  QuorvelConfig values_;
  std::bitset<kScalarFields> set_;
  bool wholeAppList_ = false;
  std::vector<std::string> addedApps_;
  std::vector<std::string> removedApps_;
};

}  // namespace quorvel
