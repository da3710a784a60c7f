#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quorvel::codesign {

// The root certificates that `anchor apple generic` accepts. A build gets its release root
// from the CMake cache variable QUORVEL_RELEASE_ROOT_CERT (a PEM file, public); without one
// the set is empty and no chain is anchored, so team requirements admit nobody.
class TrustAnchors {
 public:
  TrustAnchors() = default;

  // The roots compiled into this build.
  static const TrustAnchors& builtIn();
  // Every certificate of a PEM text; invalidArgument when it holds none or a broken one.
  static Result<TrustAnchors> fromPem(std::string_view pem);

  // The chain, leaf first and each certificate followed by its issuer as the signature carried
  // them, verified to one of the roots. Expiry is not checked: a signed app must keep working
  // after its certificate runs out. Returns the verified chain, leaf first and ending with the
  // root; none when it does not verify.
  std::vector<std::string> verify(const std::vector<std::string>& chain) const;

 private:
  std::vector<std::string> roots_;  // DER
};

}  // namespace quorvel::codesign
