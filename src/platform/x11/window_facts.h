#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// What an X client says about one of its top-level windows, for telling which app it is.
// Clients set these themselves: fine for classification, never a security boundary.
struct WindowFacts {
  std::uint32_t window = 0;                      // the client's top-level window
  std::optional<std::string> gtkApplicationId;   // _GTK_APPLICATION_ID
  std::optional<std::string> wmClassInstance;    // WM_CLASS, first string
  std::optional<std::string> wmClassClass;       // WM_CLASS, second string
  std::optional<pid_t> pid;                      // the X client's pid (XRes), else _NET_WM_PID
  friend bool operator==(const WindowFacts&, const WindowFacts&) = default;
};

}  // namespace quorvel
