/*
 * Builds the version facts from a bundle's info strings, where each key present overrides one
 * default, and caches the main bundle's facts.
 */
#include "app/state/build_info.h"

#include "platform/bundle/bundle.h"

namespace quorvel {

BuildInfo BuildInfo::from(const Bundle* bundle) {
  BuildInfo info;
  if (bundle == nullptr) return info;
  const auto read = [&](const char* key, std::string& field) {
    if (auto value = bundle->infoString(key)) field = std::move(*value);
  };
  read("CFBundleShortVersionString", info.version);
  read("CFBundleVersion", info.build);
  read("QuorvelGitCommit", info.commit);
  read("QuorvelBuildFlavor", info.flavor);
  return info;
}

const BuildInfo& BuildInfo::current() {
  // A function-local static, initialised on the first call and then returned on every later one.
  static const BuildInfo info = from(Bundle::main());
  return info;
}

}  // namespace quorvel
