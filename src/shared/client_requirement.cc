/*
 * Builds the code-requirement text that every client must satisfy from a signature. `signer`
 * reduces a signing reading to a team identifier when a well-formed one is present, else to the
 * SHA-1 of the first certificate. `text` writes one of two requirement forms around an app
 * identifier, and returns the literal "never" whenever the identifier or the signer value fails
 * its character check. `forRunningEngine` and `forEngine` feed it the running program's bundle or
 * a bundle at a path; the build-time local fingerprint is used only when no signer is found and
 * the identifier is the local one.
 */
#include "shared/client_requirement.h"

#include <algorithm>

#include "platform/bundle/bundle.h"
#include "platform/codesign/certificate_fields.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha1.h"
#include "shared/quorvel_identifiers.h"

#ifndef QUORVEL_LOCAL_SIGNER
// Empty by default, so `localSigner` finds no fingerprint unless the build defines one of 40
// lowercase hex digits.
#define QUORVEL_LOCAL_SIGNER ""
#endif

namespace quorvel {
namespace {

// Returned for every input that fails a check, in place of a requirement built from it.
constexpr std::string_view kNever = "never";

// Exactly 10 characters of uppercase A-Z and digits; lowercase fails, so "abcde12345" is rejected.
bool isTeamIdentifier(std::string_view text) {
  return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Exactly 40 lowercase hex digits, the 20 bytes of a SHA-1; uppercase hex fails.
bool isFingerprint(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Only such identifiers are written into a requirement: a quote or a blank would change its
// meaning.
bool isSafeAppID(std::string_view id) {
  // Letters, digits, dots and hyphens only: quotes, blanks, brackets and backslashes all fail.
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  };
  // An empty identifier fails, and so does one starting with a dot or hyphen, such as ".app" or
  // "-x".
  return !id.empty() && id.front() != '.' && id.front() != '-' && std::all_of(id.begin(), id.end(), allowed);
}

}  // namespace

const std::optional<ClientRequirement::Signer>& ClientRequirement::localSigner() {
  // Computed once, on first call; a malformed build string gives no signer rather than a bad
  // fingerprint.
  static const std::optional<Signer> local =
      isFingerprint(QUORVEL_LOCAL_SIGNER) ? std::optional(Signer::leaf(QUORVEL_LOCAL_SIGNER)) : std::nullopt;
  return local;
}

std::optional<ClientRequirement::Signer> ClientRequirement::signer(const codesign::SigningInformationReading& of) {
  // Any status other than ok, or an ok reading without information, yields no signer.
  if (of.status != codesign::signing_status::ok || !of.information) return std::nullopt;
  const codesign::SigningInformation& information = *of.information;
  // A team identifier wins over the certificate, but one that is present yet malformed falls
  // through to the leaf fingerprint.
  if (information.teamIdentifier && isTeamIdentifier(*information.teamIdentifier)) {
    return Signer::team(*information.teamIdentifier);
  }
  if (information.certificates.empty()) return std::nullopt;
  const std::string& leaf = information.certificates.front();
  // The first certificate is taken as the leaf; its bytes are hashed with SHA-1 and written as
  // hex.
  return Signer::leaf(toHex(sha1(std::as_bytes(std::span(leaf.data(), leaf.size())))));
}

std::string ClientRequirement::text(std::string_view appID, const Signer& signer) {
  // The identifier is checked first, so even a valid signer gives "never" for an identifier
  // containing, say, a quote.
  if (!isSafeAppID(appID)) return std::string(kNever);
  const std::string id(appID);
  switch (signer.kind) {
    case Signer::Kind::team:
      // A value failing its kind's check breaks out of the switch to the "never" at the end.
      if (!isTeamIdentifier(signer.value)) break;
      return "identifier \"" + id + "\" and anchor apple generic and certificate 1[field." +
             codesign::kDeveloperIdIntermediateMarker + "] and certificate leaf[field." +
             codesign::kDeveloperIdLeafMarker + "] and certificate leaf[subject.OU] = \"" + signer.value + "\"";
    case Signer::Kind::leaf:
      if (!isFingerprint(signer.value)) break;
      // The leaf form also admits the identifier with ".testhost" appended, e.g. "a.b" and
      // "a.b.testhost", both pinned to the exact certificate hash.
      return "(identifier \"" + id + "\" or identifier \"" + id + ".testhost\") and certificate leaf = H\"" +
             signer.value + "\"";
  }
  return std::string(kNever);
}

std::string ClientRequirement::text(std::string_view appID, const std::optional<Signer>& signer,
                                    const std::optional<Signer>& local) {
  if (signer) return text(appID, *signer);
  // The local fingerprint applies only to the local bundle identifier; any other identifier
  // without a signer gets "never".
  if (appID == QuorvelIdentifiers::localAppBundleID && local) return text(appID, *local);
  return std::string(kNever);
}

ClientRequirement::EngineRequirement ClientRequirement::forRunningEngine() {
  const Bundle* main = Bundle::main();
  // A missing main bundle becomes a reading with status notABundle, which `signer` turns into no
  // signer.
  const codesign::SigningInformationReading reading =
      main != nullptr ? codesign::copySigningInformation(main->path())
           : codesign::SigningInformationReading{codesign::signing_status::notABundle, std::nullopt};
  const std::optional<Signer> found = signer(reading);
  const std::string& appID = QuorvelIdentifiers::appBundleID();
  if (!found) {
    // Goes through the optional overload, so the local fingerprint may still apply; the status
    // number is kept for the log.
    return {text(appID, std::nullopt), "unreadable signature (status " + std::to_string(reading.status) + ")"};
  }
  const std::string source =
      found->kind == Signer::Kind::team ? "Developer ID team " + found->value : "leaf certificate";
  return {text(appID, *found), source};
}

std::optional<std::string> ClientRequirement::forEngine(const std::filesystem::path& location) {
  const Bundle bundle = Bundle::at(location);
  // An empty extension, a failed info status or no identifier each give none rather than "never".
  if (bundle.extension().empty() || !bundle.infoStatus().isOk() || !bundle.identifier()) return std::nullopt;
  return text(QuorvelIdentifiers::appBundleID(bundle), signer(codesign::copySigningInformation(location)));
}

}  // namespace quorvel
