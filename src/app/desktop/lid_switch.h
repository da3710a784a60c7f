#pragma once

#include <filesystem>

namespace quorvel {

// The laptop lid as ACPI reports it (/proc/acpi/button/lid/*/state). Machines without a lid,
// or that do not report it, read as open.
class LidSwitch {
 public:
  explicit LidSwitch(std::filesystem::path root = "/proc/acpi/button/lid") : root_(std::move(root)) {}
  bool isClosed() const;

 private:
  std::filesystem::path root_;
};

}  // namespace quorvel
