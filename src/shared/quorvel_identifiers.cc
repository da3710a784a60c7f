/*
 * Derives the app's bundle identifier from the identifier and path extension of the bundle a
 * process runs in, so that the app, its test host and its nested engine all arrive at one value.
 * The engine identifier and the log subsystem are built on that value. The process-wide forms
 * cache their result in function-local statics, so the main bundle is read at most once per
 * process.
 */
#include "shared/quorvel_identifiers.h"

#include "platform/bundle/bundle.h"

namespace quorvel {
namespace {

constexpr std::string_view kEngineSuffix = ".engine";
constexpr std::string_view kTestHostSuffix = ".testhost";

}  // namespace

std::string QuorvelIdentifiers::appBundleID(const std::optional<std::string_view>& running,
                                            std::string_view bundleExtension) {
  // A missing or empty identifier falls straight back to the local identifier.
  if (!running || running->empty()) return std::string(localAppBundleID);
  const std::string_view id = *running;
  std::string_view derived;
  // An xpc bundle counts only when its identifier carries the engine suffix, e.g. "a.b.engine"
  // gives "a.b"; any other xpc identifier or other extension leaves `derived` empty and so falls
  // back.
  if (bundleExtension == "xpc" && id.ends_with(kEngineSuffix)) {
    derived = id.substr(0, id.size() - kEngineSuffix.size());
  } else if (bundleExtension == "app" && id.ends_with(kTestHostSuffix)) {
    derived = id.substr(0, id.size() - kTestHostSuffix.size());
  } else if (bundleExtension == "app") {
    derived = id;
  }
  // A bare ".engine" or ".testhost" strips to nothing: that is no identifier either.
  return derived.empty() ? std::string(localAppBundleID) : std::string(derived);
}

std::string QuorvelIdentifiers::appBundleID(const Bundle& bundle) {
  const std::optional<std::string> identifier = bundle.identifier();
  return appBundleID(identifier ? std::optional<std::string_view>(*identifier) : std::nullopt, bundle.extension());
}

const std::string& QuorvelIdentifiers::appBundleID() {
  // Without a main bundle, the empty extension matches no branch, so the result is
  // localAppBundleID.
  static const std::string id = [] {
    const Bundle* main = Bundle::main();
    return main != nullptr ? appBundleID(*main) : appBundleID(std::nullopt, "");
  }();
  return id;
}

const std::string& QuorvelIdentifiers::engineBundleID() {
  // Builds on the cached app identifier, so each value is derived only once.
  static const std::string id = appBundleID() + std::string(kEngineSuffix);
  return id;
}

std::string QuorvelIdentifiers::engineBundleID(const Bundle& app) { return appBundleID(app) + std::string(kEngineSuffix); }

const std::string& QuorvelIdentifiers::logSubsystem() { return appBundleID(); }

}  // namespace quorvel
