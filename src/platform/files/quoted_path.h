#pragma once

#include <filesystem>
#include <string>

namespace quorvel::internal {

// A path as the layer's error messages show it.
inline std::string quotedPath(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace quorvel::internal
