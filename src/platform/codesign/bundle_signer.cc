/*
 * Signs a bundle depth-first. signOne reads the bundle's Info.json, then collect walks the tree in
 * sorted order. Each regular file is hashed into the manifest, and each nested bundle is signed
 * recursively, with the digest of its manifest recorded in place of its files. The serialized
 * manifest is signed with the identity when one is given, and both files are written under
 * Contents/_CodeSignature, CMS first. signOne returns the manifest bytes so a parent can hash
 * them.
 */
#include "platform/codesign/bundle_signer.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/bundle/bundle.h"
#include "platform/codesign/bundle_signature.h"
#include "platform/codesign/code_resources.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha256.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// A folder is a nested bundle only with both the suffix and a regular Info.json; an "X.app"
// without one is walked as a plain folder.
bool isNestedBundle(const fs::path& folder) {
  const fs::path extension = folder.extension();
  std::error_code ignored;
  return (extension == ".app" || extension == ".xpc") &&
         fs::is_regular_file(folder / "Contents/Info.json", ignored);
}

Result<std::vector<fs::path>> sortedEntries(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> entries;
  // error stops the loop at the first failure, whether it comes from opening the folder or from
  // advancing.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return Status(StatusCode::unavailable, "could not list " + quoted(folder) + ": " + error.message());
  // Sorting fixes the visiting order, so the same tree is always walked the same way.
  std::sort(entries.begin(), entries.end());
  return entries;
}

Result<std::string> signOne(const fs::path& bundle, const SigningIdentity* identity);

// Adds the files below `folder` to `manifest`, signing nested bundles on the way.
Status collect(const fs::path& bundle, const fs::path& folder, CodeResources& manifest,
               const SigningIdentity* identity) {
  QUORVEL_ASSIGN_OR_RETURN(const std::vector<fs::path> entries, sortedEntries(folder));
  for (const fs::path& entry : entries) {
    const std::string relative = entry.lexically_relative(bundle).generic_string();
    // Skips this bundle's own signature folder, so old signature files are never hashed into the
    // manifest they belong to.
    if (relative == kSignatureFolder) continue;
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is reported as a link and
    // refused rather than walked.
    const fs::file_status status = fs::symlink_status(entry, error);
    if (error) return Status(StatusCode::unavailable, "could not inspect " + quoted(entry) + ": " + error.message());
    if (fs::is_directory(status)) {
      if (isNestedBundle(entry)) {
        // The nested bundle is fully signed before its bytes are hashed, so the parent records the
        // digest of the freshly written manifest.
        QUORVEL_ASSIGN_OR_RETURN(const std::string nested, signOne(entry, identity));
        manifest.nested.emplace(relative, sha256Hex(nested));
      } else {
        // Recursion keeps bundle as the root, so keys stay bundle-relative, e.g.
        // "Contents/Resources/a/b.png".
        QUORVEL_RETURN_IF_ERROR(collect(bundle, entry, manifest, identity));
      }
    } else if (fs::is_regular_file(status)) {
      QUORVEL_ASSIGN_OR_RETURN(const Sha256Digest digest, sha256OfFile(entry));
      manifest.files.emplace(relative, toHex(digest));
    } else {
      return Status(StatusCode::failedPrecondition,
                    quoted(entry) + " is a symbolic link or special file, which a bundle may not hold");
    }
  }
  return Status::ok();
}

Result<std::string> mainExecutable(const Bundle& info) {
  const std::optional<fs::path> path = info.executablePath();
  if (!path) {
    return Status(StatusCode::failedPrecondition, quoted(info.path()) + " names no CFBundleExecutable file");
  }
  // executablePath is the bundle path plus Contents/MacOS/name, so the relative form matches the
  // keys that collect stores.
  return path->lexically_relative(info.path()).generic_string();
}

// Returns the manifest bytes written.
Result<std::string> signOne(const fs::path& bundle, const SigningIdentity* identity) {
  const Bundle info = Bundle::at(bundle);
  // A missing or malformed Info.json fails the signing with its own status.
  QUORVEL_RETURN_IF_ERROR(info.infoStatus());
  CodeResources manifest;
  const std::optional<std::string> identifier = info.identifier();
  if (!identifier || identifier->empty()) {
    return Status(StatusCode::failedPrecondition, quoted(bundle) + " has no CFBundleIdentifier");
  }
  manifest.identifier = *identifier;
  QUORVEL_RETURN_IF_ERROR(collect(bundle, bundle, manifest, identity));
  QUORVEL_ASSIGN_OR_RETURN(manifest.mainExecutable, mainExecutable(info));
  // The executable must be a regular file that collect found; a missing file has no key in files,
  // and a link would already have been refused.
  if (!manifest.files.contains(manifest.mainExecutable)) {
    return Status(StatusCode::failedPrecondition, quoted(bundle / manifest.mainExecutable) + " is missing");
  }
  // Serialising before any write in this bundle means a name that is not valid UTF-8 fails before
  // its signature folder is touched.
  QUORVEL_ASSIGN_OR_RETURN(std::string bytes, manifest.serialize());
  QUORVEL_RETURN_IF_ERROR(createDirectories(bundle / kSignatureFolder));
  // The CMS goes first: a crash between the two writes leaves a pair that fails to verify.
  if (identity != nullptr) {
    QUORVEL_ASSIGN_OR_RETURN(const std::string cms, identity->sign(bytes));
    QUORVEL_RETURN_IF_ERROR(writeFileAtomically(bundle / kCmsFile, cms));
  } else {
    std::error_code error;
    // Ad hoc signing removes any old CMS so it is not left paired with the new manifest; a missing
    // file is not an error here.
    fs::remove(bundle / kCmsFile, error);
    if (error) return Status(StatusCode::unavailable, "could not remove " + quoted(bundle / kCmsFile) + ": " + error.message());
  }
  QUORVEL_RETURN_IF_ERROR(writeFileAtomically(bundle / kManifestFile, bytes));
  return bytes;
}

}  // namespace

Status signBundle(const fs::path& bundle, const SigningIdentity* identity) {
  // The manifest bytes matter only to a parent bundle, so the top level keeps just the status.
  return signOne(bundle, identity).status();
}

}  // namespace quorvel::codesign
