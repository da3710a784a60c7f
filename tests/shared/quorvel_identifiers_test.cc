/*
 * Checks how `appBundleID` picks the app identifier from a running bundle identifier and the
 * bundle extension. For "xpc", one trailing ".engine" is removed. For "app", one trailing
 * ".testhost" is removed. A ".testhost" identifier under "xpc", an empty remainder, a missing or
 * empty identifier, or any other extension gives `localAppBundleID`. Matching is case-sensitive.
 */
#include "shared/quorvel_identifiers.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(QuorvelIdentifiersTest, DerivesTheAppIdentifierFromTheBundle) {
  struct Case {
    std::optional<std::string> identifier;
    std::string extension;
    std::string expected;
  };
  const std::string local(QuorvelIdentifiers::localAppBundleID);
  // Cases are identifier, extension and expected result. "engine.engine" loses only one suffix,
  // and "TestHost" is not stripped.
  const std::vector<Case> cases = {
      {"com.example.quorvel.engine", "xpc", "com.example.quorvel"},
      {"com.example.quorvel.testhost", "xpc", local},
      {"com.example.quorvel", "xpc", local},
      {"com.example.quorvel.testhost", "app", "com.example.quorvel"},
      {"com.example.quorvel.engine", "app", "com.example.quorvel.engine"},
      {"com.example.quorvel", "app", "com.example.quorvel"},
      {"com.example.quorvel.engine.engine", "xpc", "com.example.quorvel.engine"},
      {".engine", "xpc", local},
      {".testhost", "app", local},
      {"", "app", local},
      {"", "xpc", local},
      {std::nullopt, "app", local},
      {std::nullopt, "xpc", local},
      {std::nullopt, "", local},
      {"com.example.quorvel", "", local},
      {"com.example.quorvel", "framework", local},
      {"com.example.quorvel.engine", "bundle", local},
      {"com.example.quorvel.ENGINE", "xpc", local},
      {"com.example.quorvel.engine", "XPC", local},
      {"com.example.quorvel.TestHost", "app", "com.example.quorvel.TestHost"},
      {"com.example.quorvel", "APP", local},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> running =
        c.identifier ? std::optional<std::string_view>(*c.identifier) : std::nullopt;
    EXPECT_EQ(QuorvelIdentifiers::appBundleID(running, c.extension), c.expected)
        << c.identifier.value_or("<absent>") << " in \"" << c.extension << "\"";
  }
}

// Without arguments the calls fall back to the local identifiers, and the engine and log values
// derive from the app one.
TEST(QuorvelIdentifiersTest, AProgramOutsideABundleUsesTheLocalIdentifier) {
  EXPECT_EQ(QuorvelIdentifiers::appBundleID(), "local.brenik.quorvel");
  EXPECT_EQ(QuorvelIdentifiers::engineBundleID(), "local.brenik.quorvel.engine");
  EXPECT_EQ(QuorvelIdentifiers::logSubsystem(), "local.brenik.quorvel");
}

}  // namespace
}  // namespace quorvel
