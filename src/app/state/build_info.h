#pragma once

#include <string>

namespace quorvel {

class Bundle;

// The version facts of the app, from its bundle's Info.json.
struct BuildInfo {
  std::string version = "dev";  // CFBundleShortVersionString
  std::string build = "0";      // CFBundleVersion
  std::string commit = "unknown";  // QuorvelGitCommit
  std::string flavor = "dev";   // QuorvelBuildFlavor

  // A missing key, or one whose value is not a string, keeps its default; so does a null bundle.
  static BuildInfo from(const Bundle* bundle);
  // Of the main bundle, read on first use and kept. GUI thread only.
  static const BuildInfo& current();

  friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

}  // namespace quorvel
