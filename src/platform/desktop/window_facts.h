#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel {

// What a window says about the app that owns it (read from X by the x11 layer). Clients set
// these themselves: good for telling apps apart, never a security boundary.
struct WindowFacts {
  std::string gtkApplicationId;  // _GTK_APPLICATION_ID
  std::string wmClassInstance;   // WM_CLASS, first string
  std::string wmClassClass;      // WM_CLASS, second string
  pid_t pid = 0;                 // _NET_WM_PID or XRes; 0 when unknown
};

}  // namespace quorvel
