#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvel {

// Lets the user choose installed apps; their desktop-file IDs in the order chosen, or none when
// the user cancels. Modal over `parent`.
class AppPicker {
 public:
  virtual ~AppPicker() = default;
  virtual std::optional<std::vector<std::string>> choose(QWidget* parent) = 0;
};

}  // namespace quorvel
