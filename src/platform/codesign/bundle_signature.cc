/*
 * Loads a bundle's two signature files. read parses the manifest first, and any failure there,
 * notFound included, ends the read. It then attaches the CMS only if that file exists. Both files
 * are read through size-capped regular-file reads.
 */
#include "platform/codesign/bundle_signature.h"

#include "platform/files/regular_file.h"

namespace quorvel::codesign {
namespace {

// Byte limits handed to readRegularFile for the manifest and for the CMS file.
constexpr std::size_t kMaxManifestBytes = 16 << 20;
constexpr std::size_t kMaxCmsBytes = 1 << 20;

}  // namespace

Result<BundleSignature> BundleSignature::read(const std::filesystem::path& bundle) {
  QUORVEL_ASSIGN_OR_RETURN(BundleSignature signature, readManifest(bundle));
  QUORVEL_RETURN_IF_ERROR(signature.readCms(bundle));
  return signature;
}

Result<BundleSignature> BundleSignature::readManifest(const std::filesystem::path& bundle) {
  QUORVEL_ASSIGN_OR_RETURN(std::string bytes, readRegularFile(bundle / kManifestFile, kMaxManifestBytes));
  QUORVEL_ASSIGN_OR_RETURN(CodeResources manifest, CodeResources::parse(bytes));
  // The exact bytes are kept alongside the parsed manifest, because signBundle signs the
  // serialized bytes rather than the parsed form.
  return BundleSignature{std::move(bytes), std::move(manifest), std::nullopt};
}

Status BundleSignature::readCms(const std::filesystem::path& bundle) {
  Result<std::string> bytes = readRegularFile(bundle / kCmsFile, kMaxCmsBytes);
  if (!bytes.isOk()) {
    // A missing CMS file means an ad hoc signature and leaves cms empty; any other read error is
    // returned.
    return bytes.status().code() == StatusCode::notFound ? Status::ok() : bytes.status();
  }
  QUORVEL_ASSIGN_OR_RETURN(CmsSignature parsed, CmsSignature::parse(*bytes));
  cms.emplace(std::move(parsed));
  return Status::ok();
}

}  // namespace quorvel::codesign
