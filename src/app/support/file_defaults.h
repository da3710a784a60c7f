#pragma once

#include <filesystem>
#include <memory>

#include "app/support/defaults.h"
#include "platform/base/result.h"

class QSettings;

namespace quorvel {

// Defaults in an INI file (QSettings), by default $XDG_CONFIG_HOME/quorvel/state.conf; its
// folder is made with mode 0700 when missing.
class FileDefaults final : public Defaults {
 public:
  static Result<std::filesystem::path> defaultPath();

  explicit FileDefaults(std::filesystem::path path);
  ~FileDefaults() override;

  bool boolForKey(std::string_view key) const override;
  void setBool(std::string_view key, bool value) override;

 private:
  std::filesystem::path path_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace quorvel
