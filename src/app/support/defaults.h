#pragma once

#include <string_view>

namespace quorvel {

// Small facts the app keeps between runs that are not settings (never in config.json): for
// now whether onboarding was shown. GUI thread only.
class Defaults {
 public:
  static constexpr std::string_view onboardingShown = "onboardingShown";

  virtual ~Defaults() = default;

  // False when the key was never set or holds something else.
  virtual bool boolForKey(std::string_view key) const = 0;
  // Kept at once; a failure to keep it is logged, and the value still reads back in this run.
  virtual void setBool(std::string_view key, bool value) = 0;
};

}  // namespace quorvel
