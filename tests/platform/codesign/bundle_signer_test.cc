/*
 * Tests signBundle on an app with an engine bundle nested inside it, reading the result back
 * through BundleSignature::read. Each bundle gets a manifest of relative file paths and SHA-256
 * hex digests and, when an identity is given, a CMS signature over the exact manifest bytes. The
 * outer manifest lists the nested bundle by the digest of its manifest bytes instead of its files,
 * so the nested bundle must be signed first. A damaged bundle must be refused with a
 * failedPrecondition status naming the offending path.
 */
#include "platform/codesign/bundle_signer.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "platform/codesign/bundle_signature.h"
#include "platform/files/regular_file.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha256.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;
using test::CertificateSpec;
using test::TestCertificate;
using test::writeFile;

// Hex SHA-256 of a file, in the form the manifests record.
std::string fileDigest(const fs::path& path) { return toHex(sha256OfFile(path).value()); }

// An app with the engine nested in it, as the build assembles them.
struct AppFixture {
  AppFixture() {
    writeFile(app / "Contents/Info.json", R"({"CFBundleIdentifier": "local.test.app", "CFBundleExecutable": "quorvel"})");
    writeFile(app / "Contents/MacOS/quorvel", "app executable");
    writeFile(app / "Contents/Resources/en.lproj/strings.json", "{}");
    writeFile(engine / "Contents/Info.json",
          R"({"CFBundleIdentifier": "local.test.app.engine", "CFBundleExecutable": "quorvel-engine"})");
    writeFile(engine / "Contents/MacOS/quorvel-engine", "engine executable");
    writeFile(engine / "Contents/Frameworks/libonnxruntime.so.1", "library");
  }

  // Declared before app and engine, whose initialisers read it, so the member order matters.
  test::TempDir dir;
  fs::path app = dir / "Quorvel.app";
  fs::path engine = app / "Contents/XPCServices/QuorvelEngine.xpc";
};

class BundleSignerTest : public testing::Test {
 protected:
  test::TempDir keys_;
  TestCertificate leaf_ = TestCertificate::selfSigned(CertificateSpec("Developer"));
  // leaf_ and keys_ must be declared before identity_, which is built from both. app_ and engine_
  // refer into fixture_ and must stay after it.
  SigningIdentity identity_ = leaf_.identity(keys_.path());
  AppFixture fixture_;
  const fs::path& app_ = fixture_.app;
  const fs::path& engine_ = fixture_.engine;
};

TEST_F(BundleSignerTest, SignsNestedBundlesFirstAndPinsThemInTheOuterManifest) {
  ASSERT_EQ(signBundle(app_, &identity_), Status::ok());

  const BundleSignature engine = BundleSignature::read(engine_).value();
  // The engine's manifest lists every file under it, Info.json and the executable included, and
  // nests nothing.
  EXPECT_EQ(engine.manifest, (CodeResources{
                                 "local.test.app.engine",
                                 "Contents/MacOS/quorvel-engine",
                                 {{"Contents/Frameworks/libonnxruntime.so.1", fileDigest(engine_ / "Contents/Frameworks/libonnxruntime.so.1")},
                                  {"Contents/Info.json", fileDigest(engine_ / "Contents/Info.json")},
                                  {"Contents/MacOS/quorvel-engine", fileDigest(engine_ / "Contents/MacOS/quorvel-engine")}},
                                 {}}));
  const BundleSignature app = BundleSignature::read(app_).value();
  // The app's files leave out everything under QuorvelEngine.xpc. The engine appears only in
  // nested, pinned to the SHA-256 of its exact manifest bytes, so a change to any engine file also
  // changes the app's manifest.
  EXPECT_EQ(app.manifest, (CodeResources{
                              "local.test.app",
                              "Contents/MacOS/quorvel",
                              {{"Contents/Info.json", fileDigest(app_ / "Contents/Info.json")},
                               {"Contents/MacOS/quorvel", fileDigest(app_ / "Contents/MacOS/quorvel")},
                               {"Contents/Resources/en.lproj/strings.json", fileDigest(app_ / "Contents/Resources/en.lproj/strings.json")}},
                              {{"Contents/XPCServices/QuorvelEngine.xpc", sha256Hex(engine.manifestBytes)}}}));
  for (const BundleSignature* signature : {&engine, &app}) {
    ASSERT_TRUE(signature->cms.has_value());
    EXPECT_EQ(signature->cms->verify(signature->manifestBytes), Status::ok());
    EXPECT_EQ(signature->cms->certificates(), std::vector<std::string>{leaf_.der()});
    // Adding one space breaks verification, so the signature covers the manifest byte for byte.
    EXPECT_EQ(signature->cms->verify(signature->manifestBytes + " "),
              Status(StatusCode::permissionDenied, "the code signature does not match the manifest"));
  }
}

TEST_F(BundleSignerTest, SigningAgainReplacesTheSignatureAndAdHocDropsTheCms) {
  ASSERT_EQ(signBundle(app_, &identity_), Status::ok());
  writeFile(app_ / "Contents/MacOS/quorvel", "rebuilt executable");
  // A null identity signs ad hoc: the manifest is rewritten with fresh digests, and the CMS file
  // left by the first signing is removed.
  ASSERT_EQ(signBundle(app_, nullptr), Status::ok());
  const BundleSignature app = BundleSignature::read(app_).value();
  EXPECT_FALSE(app.cms.has_value());
  EXPECT_FALSE(fs::exists(app_ / kCmsFile));
  EXPECT_EQ(app.manifest.files.at("Contents/MacOS/quorvel"), fileDigest(app_ / "Contents/MacOS/quorvel"));
}

TEST_F(BundleSignerTest, RefusesBundlesItCannotDescribe) {
  struct Case {
    std::string name;
    std::function<void(const AppFixture&)> damage;
    std::function<Status(const AppFixture&)> expected;
  };
  // Each case damages a fresh fixture and builds its expected status from that fixture's paths,
  // which differ for each temporary folder.
  const std::vector<Case> cases = {
      {"symbolic link",
       [](const AppFixture& f) { fs::create_symlink("quorvel", f.app / "Contents/MacOS/alias"); },
       [](const AppFixture& f) {
         // Any symbolic link is refused, even this one pointing at a file in the same bundle.
         return Status(StatusCode::failedPrecondition, "\"" + (f.app / "Contents/MacOS/alias").string() +
                                                           "\" is a symbolic link or special file, which a bundle may not hold");
       }},
      {"no identifier",
       [](const AppFixture& f) { writeFile(f.app / "Contents/Info.json", R"({"CFBundleExecutable": "quorvel"})"); },
       [](const AppFixture& f) {
         return Status(StatusCode::failedPrecondition, "\"" + f.app.string() + "\" has no CFBundleIdentifier");
       }},
      {"missing executable",
       [](const AppFixture& f) { fs::remove(f.app / "Contents/MacOS/quorvel"); },
       [](const AppFixture& f) {
         return Status(StatusCode::failedPrecondition, "\"" + (f.app / "Contents/MacOS/quorvel").string() + "\" is missing");
       }},
      {"no executable named",
       [](const AppFixture& f) { writeFile(f.engine / "Contents/Info.json", R"({"CFBundleIdentifier": "local.test.app.engine"})"); },
       [](const AppFixture& f) {
         // Damage to the nested engine fails the signing of the outer app, so nested bundles are
         // checked as part of it.
         return Status(StatusCode::failedPrecondition, "\"" + f.engine.string() + "\" names no CFBundleExecutable file");
       }},
      {"executable name that climbs out",
       [](const AppFixture& f) {
         writeFile(f.app / "Contents/Info.json", R"({"CFBundleIdentifier": "local.test.app", "CFBundleExecutable": "../Info.json"})");
       },
       [](const AppFixture& f) {
         // A name that climbs out is reported the same way as no name at all.
         return Status(StatusCode::failedPrecondition, "\"" + f.app.string() + "\" names no CFBundleExecutable file");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps earlier damage out of later cases, while identity_ is shared by
    // all of them.
    const AppFixture fresh;
    c.damage(fresh);
    EXPECT_EQ(signBundle(fresh.app, &identity_), c.expected(fresh));
  }
}

}  // namespace
}  // namespace quorvel::codesign
