#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class Bundle;

// The identifiers both programs derive, without configuration, from the bundle they run in.
struct QuorvelIdentifiers {
  QuorvelIdentifiers() = delete;

  // The bundle identifier of local development builds and the fallback of every derivation.
  static constexpr std::string_view localAppBundleID = "local.brenik.quorvel";

  // The app's bundle identifier for a bundle with identifier `running` (none when it has
  // none) and path extension `bundleExtension` ("app", "xpc", or "" outside a bundle).
  static std::string appBundleID(const std::optional<std::string_view>& running,
                                 std::string_view bundleExtension);

  // appBundleID of `bundle`'s identifier and extension.
  static std::string appBundleID(const Bundle& bundle);

  // appBundleID of the main bundle, derived once per process on first use; thread-safe.
  static const std::string& appBundleID();
  // appBundleID() + ".engine".
  static const std::string& engineBundleID();
  // appBundleID(app) + ".engine": the engine nested in the bundle `app`.
  static std::string engineBundleID(const Bundle& app);
  // The log subsystem both programs name at start (Logger::setSubsystem): appBundleID().
  static const std::string& logSubsystem();
};

}  // namespace quorvel
