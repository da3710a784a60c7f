#pragma once

#include <string>
#include <vector>

namespace quorvel::codesign {

// What a requirement is evaluated against: facts of code whose signature has been verified.
struct CodeFacts {
  // The identifier in the signed manifest.
  std::string identifier;
  // DER certificates, leaf first, each followed by its issuer.
  std::vector<std::string> certificates;
  // Whether `certificates` verifies to one of the build's trust anchors.
  bool anchored = false;
};

}  // namespace quorvel::codesign
