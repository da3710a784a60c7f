#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::codesign {

// Statuses of `copySigningInformation`. An unsigned or ad hoc bundle is not an error: it reads
// with status 0 and no facts.
namespace signing_status {
inline constexpr int ok = 0;
inline constexpr int notABundle = -1;          // the folder is not a bundle (no readable Info.json)
inline constexpr int unreadable = -2;          // a signature file exists but cannot be read
inline constexpr int malformedManifest = -3;   // CodeResources.json is not a valid manifest
inline constexpr int malformedSignature = -4;  // CodeSignature.p7s is not a detached CMS
}  // namespace signing_status

// The signing facts of a bundle, read without verifying the signature.
struct SigningInformation {
  std::optional<std::string> identifier;
  // DER certificates: the signer's first, then its issuers in chain order.
  std::vector<std::string> certificates;
  // The leaf subject's organisational unit, only when the leaf carries the Developer ID marker
  // extension (kDeveloperIdLeafMarker) and names exactly one unit.
  std::optional<std::string> teamIdentifier;
};

struct SigningInformationReading {
  int status = signing_status::ok;
  // Set exactly when status is ok.
  std::optional<SigningInformation> information;
};

SigningInformationReading copySigningInformation(const std::filesystem::path& bundle);

}  // namespace quorvel::codesign
