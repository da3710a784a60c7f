#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/desktop/child_process.h"

namespace quorvel::test {

// A private X server for one test: Xvfb on the first free display number (-displayfd), no TCP,
// no window manager. `display()` is the ":N" to put in DISPLAY.
class XvfbSession {
 public:
  explicit XvfbSession(const std::string& screen = "1440x900x24") : XvfbSession(screen, std::nullopt) {}
  // On display `number`: above the numbers other tests' servers take, it is not taken again
  // once this server has gone.
  XvfbSession(const std::string& screen, std::optional<int> number);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace quorvel::test
