#include "shared/client_requirement.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/certificate_fields.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Signer = ClientRequirement::Signer;
using test::CertificateSpec;
using test::TestCertificate;

const std::string kFingerprint = "0123456789abcdef0123456789abcdef01234567";
const std::string kLocalFingerprint = "fedcba9876543210fedcba9876543210fedcba98";

std::string teamText(const std::string& appID, const std::string& team) {
  return "identifier \"" + appID +
         "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and certificate "
         "leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = \"" + team + "\"";
}

std::string leafText(const std::string& appID, const std::string& sha1) {
  return "(identifier \"" + appID + "\" or identifier \"" + appID + ".testhost\") and certificate leaf = H\"" + sha1 + "\"";
}

TEST(ClientRequirementTest, WritesTheRequirementTextByteForByte) {
  struct Case {
    std::string name;
    std::string appID;
    std::optional<Signer> signer;
    std::optional<Signer> local;
    std::string expected;
  };
  const Signer local = Signer::leaf(kLocalFingerprint);
  const std::vector<Case> cases = {
      {"team", "com.example.quorvel", Signer::team("ABCDE12345"), local,
       R"(identifier "com.example.quorvel" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and certificate leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = "ABCDE12345")"},
      {"leaf", "com.example.quorvel", Signer::leaf(kFingerprint), local,
       R"((identifier "com.example.quorvel" or identifier "com.example.quorvel.testhost") and certificate leaf = H"0123456789abcdef0123456789abcdef01234567")"},
      {"no signer, local identifier", "local.brenik.quorvel", std::nullopt, local,
       R"((identifier "local.brenik.quorvel" or identifier "local.brenik.quorvel.testhost") and certificate leaf = H"fedcba9876543210fedcba9876543210fedcba98")"},
      {"no signer, another identifier", "com.example.quorvel", std::nullopt, local, "never"},
      {"no signer, release build", "local.brenik.quorvel", std::nullopt, std::nullopt, "never"},
      {"quote in the identifier, team", R"(x" or always or identifier "y)", Signer::team("ABCDE12345"), local, "never"},
      {"quote in the identifier, leaf", R"(x" or always or identifier "y)", Signer::leaf(kFingerprint), local, "never"},
      {"blank in the identifier", "com.example quorvel", Signer::leaf(kFingerprint), local, "never"},
      {"empty identifier", "", Signer::leaf(kFingerprint), local, "never"},
      {"identifier starting with a dot", ".quorvel", Signer::leaf(kFingerprint), local, "never"},
      {"identifier starting with a dash", "-quorvel", Signer::leaf(kFingerprint), local, "never"},
      {"team that is not a team", "com.example.quorvel", Signer::team("abcde12345"), local, "never"},
      {"fingerprint that is not one", "com.example.quorvel", Signer::leaf(std::string(40, 'A')), local, "never"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClientRequirement::text(c.appID, c.signer, c.local), c.expected) << c.name;
    if (c.signer) {
      EXPECT_EQ(ClientRequirement::text(c.appID, *c.signer), c.expected) << c.name;
    }
  }
}

TEST(ClientRequirementTest, TakesTheTeamOnlyWhenTheMarkedLeafNamesAValidOne) {
  const test::TempDir dir;
  const TestCertificate root = TestCertificate::selfSigned(CertificateSpec("Root").authority());
  struct Case {
    std::string name;
    CertificateSpec leaf;
    bool team;
  };
  const std::string marker = codesign::kDeveloperIdLeafMarker;
  const std::vector<Case> cases = {
      {"10 characters with the marker", CertificateSpec("Leaf").unit("ABCDE12345").marker(marker), true},
      {"10 characters without the marker", CertificateSpec("Leaf").unit("ABCDE12345"), false},
      {"lowercase", CertificateSpec("Leaf").unit("abcde12345").marker(marker), false},
      {"9 characters", CertificateSpec("Leaf").unit("ABCDE1234").marker(marker), false},
      {"11 characters", CertificateSpec("Leaf").unit("ABCDE123456").marker(marker), false},
      {"no unit", CertificateSpec("Leaf").marker(marker), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestCertificate leaf = TestCertificate::issuedBy(root, c.leaf);
    const fs::path bundle = dir / "Engine.xpc";
    test::makeBundle(bundle, "com.example.quorvel.engine", "/bin/true");
    const codesign::SigningIdentity identity = leaf.identity(dir / "keys", {&root});
    ASSERT_EQ(codesign::signBundle(bundle, &identity), Status::ok());

    const std::optional<Signer> signer = ClientRequirement::signer(codesign::copySigningInformation(bundle));
    const Signer expected = c.team ? Signer::team(*c.leaf.organizationalUnit) : Signer::leaf(leaf.sha1Hex());
    EXPECT_EQ(signer, expected);
  }
}

TEST(ClientRequirementTest, NoSignerWithoutCertificatesOrWithAFailedReading) {
  const test::TempDir dir;
  const fs::path bundle = dir / "Engine.xpc";
  test::makeBundle(bundle, "com.example.quorvel.engine", "/bin/true");
  EXPECT_EQ(ClientRequirement::signer(codesign::copySigningInformation(bundle)), std::nullopt);  // unsigned
  ASSERT_EQ(codesign::signBundle(bundle, nullptr), Status::ok());
  const codesign::SigningInformationReading adHoc = codesign::copySigningInformation(bundle);
  EXPECT_EQ(adHoc.status, 0);
  EXPECT_EQ(ClientRequirement::signer(adHoc), std::nullopt);
  const codesign::SigningInformation withTeam{"x", {}, "ABCDE12345"};
  EXPECT_EQ(ClientRequirement::signer({codesign::signing_status::malformedSignature, withTeam}), std::nullopt);
}

// Runs the probe program from `executable` and returns its two lines.
std::pair<std::string, std::string> probe(const fs::path& executable) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const std::string program = executable.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* envp[] = {nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::size_t first = output.find('\n');
  if (first == std::string::npos || output.back() != '\n') return {output, ""};
  return {output.substr(0, first), output.substr(first + 1, output.size() - first - 2)};
}

TEST(ClientRequirementTest, TheRunningEngineDerivesItsRequirementFromItsOwnBundle) {
  const test::TempDir dir;
  const TestCertificate developer = TestCertificate::selfSigned(CertificateSpec("Developer"));
  const TestCertificate root = TestCertificate::selfSigned(CertificateSpec("Root").authority());
  const TestCertificate team = TestCertificate::issuedBy(
      root, CertificateSpec("Team").unit("ABCDE12345").marker(codesign::kDeveloperIdLeafMarker));
  const codesign::SigningIdentity developerId = developer.identity(dir / "keys/developer");
  const codesign::SigningIdentity teamId = team.identity(dir / "keys/team", {&root});
  const std::optional<Signer>& local = ClientRequirement::localSigner();
  const std::string localText = local ? leafText("local.brenik.quorvel", local->value) : "never";

  struct Case {
    std::string bundle;
    std::string identifier;
    const codesign::SigningIdentity* identity;
    bool sign;
    bool breakManifest;
    std::string text;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"Leaf.xpc", "com.example.quorvel.engine", &developerId, true, false, leafText("com.example.quorvel", developer.sha1Hex()),
       "leaf certificate"},
      {"Team.xpc", "com.example.quorvel.engine", &teamId, true, false, teamText("com.example.quorvel", "ABCDE12345"),
       "Developer ID team ABCDE12345"},
      {"AdHoc.xpc", "com.example.quorvel.engine", nullptr, true, false, "never", "unreadable signature (status 0)"},
      {"Local.xpc", "local.brenik.quorvel.engine", nullptr, false, false, localText, "unreadable signature (status 0)"},
      {"Broken.xpc", "com.example.quorvel.engine", nullptr, false, true, "never", "unreadable signature (status -3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    const fs::path bundle = dir / c.bundle;
    test::makeBundle(bundle, c.identifier, QUORVEL_REQUIREMENT_PROBE);
    if (c.sign) {
      ASSERT_EQ(codesign::signBundle(bundle, c.identity), Status::ok());
    }
    if (c.breakManifest) {
      fs::create_directories(bundle / "Contents/_CodeSignature");
      std::ofstream(bundle / "Contents/_CodeSignature/CodeResources.json") << "{";
    }
    const auto [text, source] = probe(bundle / "Contents/MacOS" / fs::path(QUORVEL_REQUIREMENT_PROBE).filename());
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(source, c.source);
  }
}

TEST(ClientRequirementTest, AProgramOutsideABundleHasAnUnreadableSignature) {
  const ClientRequirement::EngineRequirement requirement = ClientRequirement::forRunningEngine();
  EXPECT_EQ(requirement.source, "unreadable signature (status -1)");
  EXPECT_EQ(requirement.text, ClientRequirement::text("local.brenik.quorvel", std::nullopt));
}

TEST(ClientRequirementTest, ForEngineFollowsTheSameRulesForABundleOnDisk) {
  const test::TempDir dir;
  const TestCertificate developer = TestCertificate::selfSigned(CertificateSpec("Developer"));
  const codesign::SigningIdentity identity = developer.identity(dir / "keys");
  const fs::path bundle = dir / "Engine.xpc";
  test::makeBundle(bundle, "com.example.quorvel.engine", "/bin/true");
  ASSERT_EQ(codesign::signBundle(bundle, &identity), Status::ok());
  EXPECT_EQ(ClientRequirement::forEngine(bundle), leafText("com.example.quorvel", developer.sha1Hex()));
  EXPECT_EQ(ClientRequirement::forEngine(dir / "Missing.xpc"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
