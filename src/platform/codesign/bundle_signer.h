#pragma once

#include <filesystem>

#include "platform/base/status.h"
#include "platform/codesign/signing_identity.h"

namespace quorvel::codesign {

// Signs the bundle at `bundle` after every bundle nested in it (a *.app or *.xpc folder with a
// Contents/Info.json), each under the CFBundleIdentifier of its own Info.json. The main
// executable is Contents/MacOS/<CFBundleExecutable>. A
// null `identity` signs ad hoc: a manifest without CMS, which nothing admits. Symbolic links
// and special files in a bundle are refused. An existing signature is replaced.
Status signBundle(const std::filesystem::path& bundle, const SigningIdentity* identity);

}  // namespace quorvel::codesign
