#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The apps running in the session, by desktop-file ID. GUI thread only.
class RunningApps {
 public:
  virtual ~RunningApps() = default;

  // In the order the session lists them; an ID may repeat (one per window).
  virtual std::vector<std::string> desktopFileIDs() = 0;
  // Called on the GUI thread when an app may have started or quit.
  virtual void setOnChange(std::function<void()> handler) = 0;
};

}  // namespace quorvel
