/*
 * Checks BuildInfo::from, which reads four strings from a bundle's Contents/Info.json. Each row
 * builds a fresh bundle in a temporary folder and compares the result. The rows show that a value
 * that is not a string falls back to its own default, field by field, while a file that is not an
 * object, a missing file or a null bundle gives a default BuildInfo.
 */
#include "app/state/build_info.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/bundle/bundle.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

struct Row {
  const char* name;
  const char* infoJson;  // null: no Info.json at all
  BuildInfo expected;
};

TEST(BuildInfo, ReadsTheBundlesStringsAndDefaultsTheRest) {
  const Row rows[] = {
      {"full", R"({"CFBundleShortVersionString": "1.4", "CFBundleVersion": "88", "QuorvelGitCommit": "abc123",
                   "QuorvelBuildFlavor": "release"})",
       {"1.4", "88", "abc123", "release"}},
      {"a number is not a string", R"({"CFBundleShortVersionString": "1.4", "CFBundleVersion": 88})",
       {"1.4", "0", "unknown", "dev"}},
      {"other kinds", R"({"CFBundleVersion": null, "QuorvelGitCommit": ["x"], "QuorvelBuildFlavor": {"a": "b"}})",
       {"dev", "0", "unknown", "dev"}},
      {"not an object", "[1, 2]", {}},
      {"no Info.json", nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const auto bundle = dir / "Quorvel.app";
    std::filesystem::create_directories(bundle / "Contents");
    // A null infoJson leaves Contents empty, so the bundle has no Info.json.
    if (row.infoJson != nullptr) test::writeFile(bundle / "Contents/Info.json", row.infoJson);
    const Bundle read = Bundle::at(bundle);
    EXPECT_EQ(BuildInfo::from(&read), row.expected);
  }
  EXPECT_EQ(BuildInfo::from(nullptr), BuildInfo{});
}

}  // namespace
}  // namespace quorvel
