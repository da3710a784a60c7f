/*
 * Tests CodeResources, the signing manifest, for an exact round trip through serialize and parse,
 * and for the rejection of malformed manifests. Every rejection is dataLoss with a reason prefixed
 * by "malformed CodeResources.json: ".
 */
#include "platform/codesign/code_resources.h"

#include <gtest/gtest.h>

namespace quorvel::codesign {
namespace {

const std::string kDigest(64, 'a');

TEST(CodeResourcesTest, SerializesToBytesThatParseBackToTheSameManifest) {
  const CodeResources manifest{"local.test.app",
                               "Contents/MacOS/quorvel",
                               {{"Contents/MacOS/quorvel", kDigest}, {"Contents/Info.json", std::string(64, 'b')}},
                               {{"Contents/XPCServices/E.xpc", std::string(64, 'c')}}};
  const std::string bytes = manifest.serialize().value();
  EXPECT_EQ(CodeResources::parse(bytes).value(), manifest);
  // Serializing twice gives identical bytes, which the signer depends on because signatures and
  // outer manifests cover these exact bytes.
  EXPECT_EQ(manifest.serialize().value(), bytes);
}

TEST(CodeResourcesTest, RefusesAnythingButAPlainManifest) {
  const auto manifest = [](const std::string& main, const std::string& files) {
    // Builds an otherwise valid manifest, so each case below breaks a single rule.
    return R"({"identifier": "x", "mainExecutable": ")" + main + R"(", "files": {)" + files + R"(}, "nested": {}})";
  };
  const auto entry = [](const std::string& path, const std::string& digest) {
    return "\"" + path + "\": \"" + digest + "\"";
  };
  // Missing or mistyped fields are reported by name. Digests must be 64 lower-case hex characters:
  // 63 characters or upper case fail. Paths must be relative, with no empty, dot or dot-dot
  // segments, and mainExecutable must be one of the files.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "not a JSON object"},
      {R"({"mainExecutable": "a", "files": {}, "nested": {}})", "identifier must be a non-empty string"},
      {R"({"identifier": "", "mainExecutable": "a", "files": {}, "nested": {}})", "identifier must be a non-empty string"},
      {R"({"identifier": "x", "files": {}, "nested": {}})", "mainExecutable must be a string"},
      {R"({"identifier": "x", "mainExecutable": "a", "nested": {}})", "files must be an object"},
      {R"({"identifier": "x", "mainExecutable": "a", "files": {"a": ")" + kDigest + R"("}})", "nested must be an object"},
      {manifest("a", entry("a", kDigest.substr(1))), "bad digest for \"a\""},
      {manifest("a", entry("a", std::string(64, 'A'))), "bad digest for \"a\""},
      {manifest("/etc/passwd", entry("/etc/passwd", kDigest)), "bad path \"/etc/passwd\""},
      {manifest("a/../../b", entry("a/../../b", kDigest)), "bad path \"a/../../b\""},
      {manifest("a//b", entry("a//b", kDigest)), "bad path \"a//b\""},
      {manifest("./a", entry("./a", kDigest)), "bad path \"./a\""},
      {manifest("b", entry("a", kDigest)), "mainExecutable is not among the files"},
  };
  for (const auto& [json, reason] : cases) {
    EXPECT_EQ(CodeResources::parse(json).status(), Status(StatusCode::dataLoss, "malformed CodeResources.json: " + reason))
        << json;
  }
}

}  // namespace
}  // namespace quorvel::codesign
