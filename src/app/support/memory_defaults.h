#pragma once

#include <map>
#include <string>

#include "app/support/defaults.h"

namespace quorvel {

// Defaults that live only as long as the object: the double for tests.
class MemoryDefaults final : public Defaults {
 public:
  bool boolForKey(std::string_view key) const override {
    const auto found = values_.find(key);
    return found != values_.end() && found->second;
  }
  void setBool(std::string_view key, bool value) override { values_[std::string(key)] = value; }

 private:
  std::map<std::string, bool, std::less<>> values_;
};

}  // namespace quorvel
