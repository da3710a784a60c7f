#include "platform/codesign/requirement.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codesign/certificate_fields.h"
#include "support/signing_fixtures.h"

namespace quorvel::codesign {
namespace {

using test::CertificateSpec;
using test::TestCertificate;

// One release-like chain: root, intermediate with the Developer ID marker, leaf with the
// application marker and a team as its OU.
struct Chain {
  TestCertificate root = TestCertificate::selfSigned(CertificateSpec("Root").authority());
  TestCertificate intermediate = TestCertificate::issuedBy(
      root, CertificateSpec("Intermediate").marker(kDeveloperIdIntermediateMarker).authority());
  TestCertificate leaf = TestCertificate::issuedBy(
      intermediate, CertificateSpec("Leaf").unit("ABCDE12345").marker(kDeveloperIdLeafMarker));
};

const Chain& chain() {
  static const Chain instance;
  return instance;
}

CodeFacts facts(std::string identifier, bool anchored = true) {
  return {std::move(identifier), {chain().leaf.der(), chain().intermediate.der(), chain().root.der()}, anchored};
}

struct EvaluationCase {
  std::string text;
  CodeFacts facts;
  bool satisfied;
};

TEST(RequirementTest, EvaluatesEachClauseAgainstTheFacts) {
  const std::string leafHash = chain().leaf.sha1Hex();
  const std::string team =
      "identifier \"app.x\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and "
      "certificate leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = \"ABCDE12345\"";
  const std::string leaf = "(identifier \"app.x\" or identifier \"app.x.testhost\") and certificate leaf = H\"" + leafHash + "\"";
  std::string upperHash = leafHash;
  for (char& c : upperHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<EvaluationCase> cases = {
      {team, facts("app.x"), true},
      {team, facts("app.x.testhost"), false},
      {team, facts("app.x", /*anchored=*/false), false},
      {"identifier \"app.x\" and certificate leaf[subject.OU] = \"ABCDE1234\"", facts("app.x"), false},
      {"certificate 1[field.1.2.840.113635.100.6.1.13]", facts("app.x"), false},  // marker is on the leaf only
      {"certificate 3[field.1.2.840.113635.100.6.2.6]", facts("app.x"), false},   // no such certificate
      {"certificate 2 = H\"" + chain().root.sha1Hex() + "\"", facts("app.x"), true},
      {leaf, facts("app.x"), true},
      {leaf, facts("app.x.testhost"), true},
      {leaf, facts("app.x.other"), false},
      {leaf, {"app.x", {}, false}, false},  // no certificates at all
      {"certificate leaf = H\"" + upperHash + "\"", facts("app.x"), true},
      {"never", facts("app.x"), false},
      {"always", facts("app.x"), true},
      {"never or always and never", facts("app.x"), false},  // and binds tighter
      {"(never or always) and always", facts("app.x"), true},
      {"identifier \"APP.X\"", facts("app.x"), false},  // case-sensitive
  };
  for (const EvaluationCase& c : cases) {
    const Result<Requirement> requirement = Requirement::parse(c.text);
    ASSERT_TRUE(requirement.isOk()) << c.text << ": " << requirement.status().toString();
    EXPECT_EQ(requirement->isSatisfiedBy(c.facts), c.satisfied) << c.text << " for " << c.facts.identifier;
    EXPECT_EQ(requirement->text(), c.text);
  }
}

TEST(RequirementTest, GarbledCertificatesSatisfyNoCertificateClause) {
  const CodeFacts garbled{"app.x", {"not DER", chain().intermediate.der()}, true};
  for (const std::string text : {"certificate leaf[subject.OU] = \"ABCDE12345\"",
                                 "certificate leaf[field.1.2.840.113635.100.6.1.13]",
                                 "certificate 0 = H\"0000000000000000000000000000000000000000\""}) {
    EXPECT_FALSE(Requirement::parse(text)->isSatisfiedBy(garbled)) << text;
  }
}

TEST(RequirementTest, RejectsAnythingOutsideTheLanguage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "invalid requirement at offset 0: expected a clause, found \"end of text\""},
      {"identifier", "invalid requirement at offset 10: expected a quoted identifier"},
      {"identifier app.x", "invalid requirement at offset 11: expected a quoted identifier"},
      {"identifier \"app.x", "invalid requirement at offset 11: unterminated string"},
      {"identifier \"a\\\"b\"", "invalid requirement at offset 11: escapes and control characters are not allowed in strings"},
      {"identifier \"a\" and", "invalid requirement at offset 18: expected a clause, found \"end of text\""},
      {"identifier \"a\" or or identifier \"b\"", "invalid requirement at offset 18: expected a clause, found \"or\""},
      {"identifier \"a\" always", "invalid requirement at offset 15: unexpected \"always\""},
      {"(identifier \"a\"", "invalid requirement at offset 15: expected \")\""},
      {"anchor apple", "invalid requirement at offset 12: expected \"generic\""},
      {"not identifier \"a\"", "invalid requirement at offset 0: expected a clause, found \"not\""},
      {"certificate root = H\"00\"", "invalid requirement at offset 12: expected \"leaf\" or a certificate number"},
      {"certificate 16[field.1.2]", "invalid requirement at offset 12: expected \"leaf\" or a certificate number"},
      {"certificate leaf = H\"abc\"", "invalid requirement at offset 19: a certificate hash is 40 hexadecimal digits"},
      {"certificate leaf = \"" + std::string(40, 'a') + "\"", "invalid requirement at offset 19: expected H\"<SHA-1 hex>\""},
      {"certificate leaf[field.CN]", "invalid requirement at offset 17: unknown certificate field \"field.CN\""},
      {"certificate leaf[field.1..2]", "invalid requirement at offset 17: unknown certificate field \"field.1..2\""},
      {"certificate leaf[subject.CN] = \"x\"", "invalid requirement at offset 17: unknown certificate field \"subject.CN\""},
      {"certificate leaf[subject.OU]", "invalid requirement at offset 28: expected \"=\""},
      {"identifier \"a\" & always", "invalid requirement at offset 15: unexpected character"},
      {std::string(17, '(') + "always" + std::string(17, ')'), "invalid requirement at offset 16: nested too deeply"},
      {std::string(16 * 1024 + 1, ' '), "invalid requirement at offset 0: longer than 16384 bytes"},
  };
  for (const auto& [text, message] : cases) {
    const Result<Requirement> requirement = Requirement::parse(text);
    ASSERT_FALSE(requirement.isOk()) << text;
    EXPECT_EQ(requirement.status(), Status(StatusCode::invalidArgument, message)) << text;
  }
}

}  // namespace
}  // namespace quorvel::codesign
