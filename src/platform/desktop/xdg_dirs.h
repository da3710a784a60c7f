#pragma once

#include <filesystem>
#include <vector>

namespace quorvel {

// The XDG Base Directory folders, from the environment each time they are asked for: a
// relative value in a variable is ignored, as the XDG Base Directory rules say.
struct XdgDirs {
  XdgDirs() = delete;

  // $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
  static std::filesystem::path configHome();
  // $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is set.
  static std::filesystem::path dataHome();
  // $XDG_STATE_HOME, else $HOME/.local/state; empty when neither is set.
  static std::filesystem::path stateHome();
  // $XDG_RUNTIME_DIR; empty when it is not set (the XDG base directory rules give it no default).
  static std::filesystem::path runtimeDir();
  // dataHome() then $XDG_DATA_DIRS (default /usr/local/share:/usr/share), most important first.
  static std::vector<std::filesystem::path> dataDirs();
};

}  // namespace quorvel
