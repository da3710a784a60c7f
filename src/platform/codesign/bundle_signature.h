#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/codesign/cms_signature.h"
#include "platform/codesign/code_resources.h"

namespace quorvel::codesign {

// Where a bundle keeps its signature, relative to the bundle folder.
inline constexpr const char* kSignatureFolder = "Contents/_CodeSignature";
inline constexpr const char* kManifestFile = "Contents/_CodeSignature/CodeResources.json";
inline constexpr const char* kCmsFile = "Contents/_CodeSignature/CodeSignature.p7s";

// The two signature files of a bundle as found on disk, read but not verified.
struct BundleSignature {
  std::string manifestBytes;
  CodeResources manifest;
  // None for an ad hoc signature (a manifest without CMS).
  std::optional<CmsSignature> cms;

  // notFound when the bundle has no manifest; dataLoss when a file is malformed; other codes
  // when a file cannot be read.
  static Result<BundleSignature> read(const std::filesystem::path& bundle);

  // The steps of `read`: the manifest alone, then the CMS if the bundle has one.
  static Result<BundleSignature> readManifest(const std::filesystem::path& bundle);
  Status readCms(const std::filesystem::path& bundle);
};

}  // namespace quorvel::codesign
