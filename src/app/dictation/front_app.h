#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// The app whose window has the keyboard focus. GUI thread only.
class FrontApp {
 public:
  virtual ~FrontApp() = default;
  // Its desktop-file ID, or none when it has none or no window has the focus.
  virtual std::optional<std::string> identifier() const = 0;
  // Its process, or none when no window has the focus or the window does not say.
  virtual std::optional<std::int32_t> processID() const = 0;
  // Its window's class (X's WM_CLASS), which names apps that have no desktop file; none when
  // no window has the focus or the window sets none.
  virtual std::optional<std::string> windowClass() const = 0;
};

}  // namespace quorvel
