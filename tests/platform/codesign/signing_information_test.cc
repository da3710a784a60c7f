/*
 * Checks that copySigningInformation reads back what signBundle wrote. The first test signs a
 * fixture bundle with certificates built on the spot and expects the identifier, the chain in
 * order leaf, intermediate, root as DER, and a team only when the leaf carries the marker. The
 * second test damages or leaves out parts of a bundle and checks the status code. It also checks
 * that only the ok statuses come with an information value, and that this value is empty for
 * unsigned and ad hoc bundles.
 */
#include "platform/codesign/signing_information.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/codesign/bundle_signature.h"
#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/certificate_fields.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;
using test::CertificateSpec;
using test::TestCertificate;
using test::writeFile;

// Both leaves carry the same unit; only the marked one must yield it as the team identifier, so
// the unit alone is not enough.
TEST(SigningInformationTest, ReportsTheSignerChainInOrderAndTheTeamOnlyWithTheMarker) {
  const test::TempDir dir;
  const TestCertificate root = TestCertificate::selfSigned(CertificateSpec("Root").authority());
  const TestCertificate intermediate = TestCertificate::issuedBy(
      root, CertificateSpec("Intermediate").marker(kDeveloperIdIntermediateMarker).authority());
  // Self-signed and issues nothing in the chain, so it must not appear among the reported
  // certificates.
  const TestCertificate unrelated = TestCertificate::selfSigned(CertificateSpec("Unrelated").authority());
  const TestCertificate marked = TestCertificate::issuedBy(
      intermediate, CertificateSpec("Marked").unit("ABCDE12345").marker(kDeveloperIdLeafMarker));
  const TestCertificate unmarked = TestCertificate::issuedBy(intermediate, CertificateSpec("Unmarked").unit("ABCDE12345"));

  struct Case {
    const TestCertificate* leaf;
    std::optional<std::string> team;
  };
  // Each case builds and signs the bundle at the same path in the same temporary folder.
  for (const Case& c : {Case{&marked, "ABCDE12345"}, Case{&unmarked, std::nullopt}}) {
    const fs::path bundle = dir / "Signed.app";
    test::makeBundle(bundle, "local.test.app", "/bin/true");
    // Carried out of order and with a stranger: the report follows the chain and drops it.
    const SigningIdentity identity = c.leaf->identity(dir / "keys", {&root, &unrelated, &intermediate});
    ASSERT_EQ(signBundle(bundle, &identity), Status::ok());

    const SigningInformationReading reading = copySigningInformation(bundle);
    EXPECT_EQ(reading.status, signing_status::ok);
    ASSERT_TRUE(reading.information.has_value());
    EXPECT_EQ(reading.information->identifier, "local.test.app");
    // Certificates are compared as DER strings in chain order, so any reordering or the extra
    // unrelated root fails the check.
    EXPECT_EQ(reading.information->certificates,
              (std::vector<std::string>{c.leaf->der(), intermediate.der(), root.der()}));
    EXPECT_EQ(reading.information->teamIdentifier, c.team);
  }
}

// Unsigned and ad hoc bundles read as ok with empty facts, while each broken layout maps to its
// own signing_status code.
TEST(SigningInformationTest, UnsignedAndAdHocBundlesHaveNoFactsAndBrokenOnesAStatus) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& bundle)> prepare;
    // The expected signing_status code; ok also means an information value with nothing in it is
    // expected.
    int status;
  };
  const TestCertificate leaf = TestCertificate::selfSigned(CertificateSpec("Developer"));
  const std::vector<Case> cases = {
      {"not a bundle", [](const fs::path& bundle) { fs::remove(bundle / "Contents/Info.json"); }, signing_status::notABundle},
      {"unsigned", [](const fs::path&) {}, signing_status::ok},
      {"ad hoc", [](const fs::path& bundle) { ASSERT_EQ(signBundle(bundle, nullptr), Status::ok()); }, signing_status::ok},
      {"manifest not JSON", [&](const fs::path& bundle) { writeFile(bundle / kManifestFile, "{"); },
       signing_status::malformedManifest},
      {"manifest escapes the bundle",
       [&](const fs::path& bundle) {
         // The JSON is well formed and complete, with a 64-character value for the file, so the
         // rejection can only come from the "../x" path leaving the bundle.
         writeFile(bundle / kManifestFile, R"({"identifier": "x", "mainExecutable": "../x", "files": {"../x": ")" +
                                           std::string(64, 'a') + R"("}, "nested": {}})");
       },
       signing_status::malformedManifest},
      {"signature not CMS",
       [&](const fs::path& bundle) {
         // Ad hoc signing first gives a valid manifest, so only the overwritten signature file is
         // at fault.
         ASSERT_EQ(signBundle(bundle, nullptr), Status::ok());
         writeFile(bundle / kCmsFile, "not DER");
       },
       signing_status::malformedSignature},
      {"manifest unreadable", [](const fs::path& bundle) { fs::create_directories(bundle / kManifestFile); },
       signing_status::unreadable},
  };
  // A fresh folder per case keeps one case's damage from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path bundle = dir / "Case.app";
    test::makeBundle(bundle, "local.test.app", "/bin/true");
    c.prepare(bundle);
    const SigningInformationReading reading = copySigningInformation(bundle);
    EXPECT_EQ(reading.status, c.status);
    // Ok does not imply an identity: unsigned and ad hoc bundles both report no identifier, no
    // certificates and no team.
    if (c.status == signing_status::ok) {
      ASSERT_TRUE(reading.information.has_value());
      EXPECT_EQ(reading.information->identifier, std::nullopt);
      EXPECT_TRUE(reading.information->certificates.empty());
      EXPECT_EQ(reading.information->teamIdentifier, std::nullopt);
    } else {
      // An error status carries no partial information.
      EXPECT_FALSE(reading.information.has_value());
    }
  }
}

}  // namespace
}  // namespace quorvel::codesign
