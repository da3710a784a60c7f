/*
 * Reads a bundle's signing facts without verifying them: it checks for a bundle, reads the
 * manifest, then the CMS. Each failure maps to a signing_status, dataLoss to that step's malformed
 * code and anything else to unreadable. A missing manifest, or a manifest with no CMS, reads as ok
 * with empty facts.
 */
#include "platform/codesign/signing_information.h"

#include "platform/bundle/bundle.h"
#include "platform/codesign/bundle_signature.h"
#include "platform/codesign/certificate_fields.h"

namespace quorvel::codesign {
namespace {

int statusFor(const Status& error, int malformed) {
  return error.code() == StatusCode::dataLoss ? malformed : signing_status::unreadable;
}

}  // namespace

SigningInformationReading copySigningInformation(const std::filesystem::path& bundle) {
  const Bundle info = Bundle::at(bundle);
  if (info.extension().empty() || !info.infoStatus().isOk()) return {signing_status::notABundle, std::nullopt};
  Result<BundleSignature> signature = BundleSignature::readManifest(bundle);
  if (!signature.isOk()) {
    if (signature.status().code() == StatusCode::notFound) return {signing_status::ok, SigningInformation{}};
    return {statusFor(signature.status(), signing_status::malformedManifest), std::nullopt};
  }
  if (const Status cms = signature->readCms(bundle); !cms.isOk()) {
    return {statusFor(cms, signing_status::malformedSignature), std::nullopt};
  }
  if (!signature->cms) return {signing_status::ok, SigningInformation{}};  // ad hoc
  SigningInformation information;
  information.identifier = signature->manifest.identifier;
  information.certificates = signature->cms->certificates();
  if (!information.certificates.empty() &&
      certificateHasExtension(information.certificates.front(), kDeveloperIdLeafMarker)) {
    information.teamIdentifier = certificateSubjectOU(information.certificates.front());
  }
  return {signing_status::ok, std::move(information)};
}

}  // namespace quorvel::codesign
