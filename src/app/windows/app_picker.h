#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quorvel {

// Lets the user choose installed apps, modal over `parent` without blocking the caller: no
// nested event loop runs, so nothing the user reaches meanwhile (the tray menu, a
// notification) can delete a window from under it. `chosen` gets the apps' desktop-file IDs in
// the order shown, and is not called when the user cancels or `parent` goes first.
class AppPicker {
 public:
  using Chosen = std::function<void(std::vector<std::string>)>;
  virtual ~AppPicker() = default;
  virtual void choose(QWidget* parent, Chosen chosen) = 0;
};

}  // namespace quorvel
