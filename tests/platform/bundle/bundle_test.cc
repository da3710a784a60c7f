/*
 * Tests Bundle against folders laid out in a temporary directory, each with Contents/MacOS,
 * Contents/Resources and an Info.json, then checks what Bundle::at, Bundle::containing and
 * Bundle::main report. Info.json values come back as optional strings, and a failure to read the
 * file shows up through infoStatus() rather than as a crash. The last test runs a separately built
 * probe program from inside a bundle, because Bundle::main() depends on where the running
 * executable lives.
 */
#include "platform/bundle/bundle.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Mixes top-level strings with a number and a nested object, so ReadsInfoStrings can show that
// infoString returns only top-level string values and that the nested CFBundleVersion does not
// shadow the outer "42".
constexpr char kInfo[] = R"({
  "CFBundleIdentifier": "local.brenik.quorvel",
  "CFBundleShortVersionString": "1.2.0",
  "CFBundleVersion": "42",
  "QuorvelGitCommit": "0123abc",
  "QuorvelBuildFlavor": "release",
  "CFBundleExecutable": "Quorvel",
  "LSMinimumSystemVersion": 13,
  "Nested": {"CFBundleVersion": "not me"}
})";

class BundleTest : public ::testing::Test {
 protected:
  // Makes `<root>/<relative>` with Contents/{MacOS,Resources} and the given Info.json text.
  fs::path makeBundle(const fs::path& relative, const std::string& info) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path / "Contents/MacOS");
    fs::create_directories(path / "Contents/Resources");
    // Binary mode writes the text byte for byte, so the invalid UTF-8 and oversized cases reach
    // Bundle unchanged. The stream truncates, so calling this again for the same folder replaces
    // Info.json.
    std::ofstream(path / "Contents/Info.json", std::ios::binary) << info;
    return path;
  }
  // Quotes the path the way Bundle's status messages do, so message prefixes can be compared
  // exactly.
  std::string infoPathOf(const fs::path& bundle) { return "\"" + (bundle / "Contents/Info.json").string() + "\""; }

  test::TempDir dir_;
};

TEST_F(BundleTest, ReadsInfoStrings) {
  const Bundle bundle = Bundle::at(makeBundle("Quorvel.app", kInfo));
  EXPECT_EQ(bundle.infoStatus(), Status::ok());
  EXPECT_EQ(bundle.extension(), "app");
  EXPECT_EQ(bundle.identifier(), "local.brenik.quorvel");
  EXPECT_EQ(bundle.infoString("CFBundleShortVersionString"), "1.2.0");
  EXPECT_EQ(bundle.infoString("CFBundleVersion"), "42");
  EXPECT_EQ(bundle.infoString("QuorvelGitCommit"), "0123abc");
  EXPECT_EQ(bundle.infoString("QuorvelBuildFlavor"), "release");
  EXPECT_EQ(bundle.infoString("LSMinimumSystemVersion"), std::nullopt);  // not a string
  EXPECT_EQ(bundle.infoString("Nested"), std::nullopt);
  EXPECT_EQ(bundle.infoString("Missing"), std::nullopt);
  EXPECT_EQ(bundle.executablePath(), dir_ / "Quorvel.app/Contents/MacOS/Quorvel");
  EXPECT_EQ(bundle.resourcesPath(), dir_ / "Quorvel.app/Contents/Resources");
}

TEST_F(BundleTest, ExtensionAndPathNormalisation) {
  struct Case {
    std::string folder;
    std::string extension;
  };
  // Only the exact, lower-case final extensions app and xpc count: A.APP, A.bundle and A.app.bak
  // all give an empty extension, as does a folder with none.
  for (const Case& c : {Case{"A.app", "app"}, Case{"QuorvelEngine.xpc", "xpc"}, Case{"A.APP", ""},
                        Case{"A.bundle", ""}, Case{"plain", ""}, Case{"A.app.bak", ""}}) {
    makeBundle(c.folder, "{}");
    EXPECT_EQ(Bundle::at(dir_ / c.folder).extension(), c.extension) << c.folder;
  }
  // The trailing slash is dropped, so path() equals the plain folder path and the extension is
  // still found.
  const Bundle trailing = Bundle::at((dir_ / "A.app").string() + "/");
  EXPECT_EQ(trailing.path(), dir_ / "A.app");
  EXPECT_EQ(trailing.extension(), "app");
}

// Broken files give absent values and a reason naming the file, never a crash.
TEST_F(BundleTest, BrokenInfoJson) {
  struct Case {
    std::string name;
    std::string info;
    StatusCode code;
    std::string messageStart;
  };
  // Each case gives the status code and the text that follows the quoted file path. Top-level
  // arrays and numbers parse but are refused as non-objects, and even the 100000-deep array
  // reports that rather than a parse failure. The tooLarge text holds kMaxInfoBytes bytes of value
  // plus the surrounding JSON, so the file is just over the limit.
  const Case cases[] = {
      {"array", "[\"CFBundleIdentifier\", \"x\"]", StatusCode::dataLoss, " does not hold a JSON object"},
      {"number", "3", StatusCode::dataLoss, " does not hold a JSON object"},
      {"empty", "", StatusCode::dataLoss, " is not valid JSON: "},
      {"truncated", "{\"CFBundleIdentifier\": \"x\"", StatusCode::dataLoss, " is not valid JSON: "},
      {"trailingComma", "{\"CFBundleIdentifier\": \"x\",}", StatusCode::dataLoss, " is not valid JSON: "},
      {"comment", "{/* c */ \"CFBundleIdentifier\": \"x\"}", StatusCode::dataLoss, " is not valid JSON: "},
      {"invalidUtf8", "{\"CFBundleIdentifier\": \"\xff\"}", StatusCode::dataLoss, " is not valid JSON: "},
      {"deep", std::string(100000, '[') + std::string(100000, ']'), StatusCode::dataLoss,
       " does not hold a JSON object"},
      {"tooLarge", "{\"k\": \"" + std::string(Bundle::kMaxInfoBytes, 'x') + "\"}", StatusCode::resourceExhausted,
       " is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    const Bundle bundle = Bundle::at(makeBundle(c.name + ".app", c.info));
    // A broken file leaves every value taken from Info.json absent, executablePath included.
    EXPECT_EQ(bundle.identifier(), std::nullopt) << c.name;
    EXPECT_EQ(bundle.executablePath(), std::nullopt) << c.name;
    EXPECT_EQ(bundle.infoStatus().code(), c.code) << c.name;
    EXPECT_TRUE(bundle.infoStatus().message().starts_with(infoPathOf(bundle.path()) + c.messageStart))
        << c.name << ": " << bundle.infoStatus().toString();
  }
}

TEST_F(BundleTest, DeeplyNestedValuesInAnObjectAreSkipped) {
  // Inside an object, a value nested 100000 deep is skipped without failing the parse, and the
  // keys after it are still read.
  const std::string info = "{\"Deep\": " + std::string(100000, '[') + std::string(100000, ']') +
                           ", \"CFBundleIdentifier\": \"a\", \"CFBundleIdentifier\": \"b\"}";
  const Bundle bundle = Bundle::at(makeBundle("Deep.app", info));
  EXPECT_EQ(bundle.infoStatus(), Status::ok());
  EXPECT_EQ(bundle.identifier(), "b");  // the later duplicate wins
}

TEST_F(BundleTest, MissingInfoJson) {
  fs::create_directories(dir_ / "Bare.app");
  const Bundle bundle = Bundle::at(dir_ / "Bare.app");
  EXPECT_EQ(bundle.identifier(), std::nullopt);
  // A missing file gives notFound, and the message ends with the system's error text for the
  // failed open.
  EXPECT_EQ(bundle.infoStatus(),
            Status(StatusCode::notFound, "could not open " + infoPathOf(bundle.path()) + ": No such file or directory"));
}

TEST_F(BundleTest, ExecutableNameMustStayInsideTheBundle) {
  // A climb out, a bare parent, a subfolder and an empty name all give no executable path. Every
  // pass rewrites Exe.app's Info.json in place.
  for (const std::string name : {"../../../bin/sh", "..", "a/b", ""}) {
    const Bundle bundle = Bundle::at(makeBundle("Exe.app", "{\"CFBundleExecutable\": \"" + name + "\"}"));
    EXPECT_EQ(bundle.executablePath(), std::nullopt) << name;
  }
}

TEST_F(BundleTest, Resources) {
  const fs::path path = makeBundle("Res.app", "{}");
  std::ofstream(path / "Contents/Resources/SelfTest.wav") << "RIFF";
  std::ofstream(path / "Contents/Resources/LICENSE") << "text";
  fs::create_directories(path / "Contents/Resources/models");
  std::ofstream(path / "Contents/secret.txt") << "outside Resources";
  const Bundle bundle = Bundle::at(path);
  EXPECT_EQ(bundle.resource("SelfTest", "wav"), path / "Contents/Resources/SelfTest.wav");
  // The extension may be given with or without its leading dot. An empty extension uses the name
  // as it stands, and folders are found as well as files.
  EXPECT_EQ(bundle.resource("SelfTest", ".wav"), path / "Contents/Resources/SelfTest.wav");
  EXPECT_EQ(bundle.resource("LICENSE", ""), path / "Contents/Resources/LICENSE");
  EXPECT_EQ(bundle.resource("models", ""), path / "Contents/Resources/models");
  EXPECT_EQ(bundle.resource("SelfTest", "mp3"), std::nullopt);
  // A name or extension that climbs out of Resources gives no path, even though secret.txt exists
  // beside Resources.
  EXPECT_EQ(bundle.resource("../secret", "txt"), std::nullopt);
  EXPECT_EQ(bundle.resource("", ".."), std::nullopt);
  EXPECT_EQ(bundle.resource("x", "/../../secret.txt"), std::nullopt);
}

TEST_F(BundleTest, ContainingFindsTheNearestBundleFolder) {
  const fs::path app = makeBundle("Quorvel.app", kInfo);
  const fs::path engine =
      makeBundle("Quorvel.app/Contents/XPCServices/QuorvelEngine.xpc", "{\"CFBundleIdentifier\": \"e\"}");
  // containing walks up from a file to the nearest enclosing bundle folder. The engine nested
  // inside the app is therefore found first, with its own Info.json.
  const std::optional<Bundle> fromEngine = Bundle::containing(engine / "Contents/MacOS/QuorvelEngine");
  ASSERT_TRUE(fromEngine.has_value());
  EXPECT_EQ(fromEngine->path(), engine);
  EXPECT_EQ(fromEngine->extension(), "xpc");
  EXPECT_EQ(fromEngine->identifier(), "e");

  const std::optional<Bundle> fromApp = Bundle::containing(app / "Contents/MacOS/Quorvel");
  ASSERT_TRUE(fromApp.has_value());
  EXPECT_EQ(fromApp->path(), app);

  // A path with no app or xpc folder above it gives no bundle.
  EXPECT_FALSE(Bundle::containing(dir_ / "bin/tool").has_value());
}

TEST(MainBundleTest, TestProgramHasNoBundle) { EXPECT_EQ(Bundle::main(), nullptr); }

// Runs the probe program from `exe` and returns its one line of output.
std::string runProbe(const fs::path& exe) {
  // Single quotes keep spaces in the temporary path from splitting the shell command. Only the
  // first line is read, up to 4095 characters. The fixed failure strings never equal an expected
  // line, so a broken run shows as a mismatch.
  const std::string command = "'" + exe.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char line[4096] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::string(line) : "no output";
}

TEST_F(BundleTest, MainIsTheBundleOfTheRunningFile) {
  const fs::path engine =
      makeBundle("Quorvel.app/Contents/XPCServices/QuorvelEngine.xpc", "{\"CFBundleIdentifier\": \"local.e\"}");
  const fs::path copy = engine / "Contents/MacOS/probe";
  // The probe is copied, not linked, so its own file sits inside the engine bundle. The expected
  // line is path, extension and identifier.
  fs::copy_file(QUORVEL_MAIN_BUNDLE_PROBE, copy);
  EXPECT_EQ(runProbe(copy), engine.string() + " xpc local.e\n");

  // A link inside a bundle to a program elsewhere runs that program, which has no bundle.
  const fs::path link = makeBundle("Quorvel.app", kInfo) / "Contents/MacOS/link";
  fs::create_symlink(QUORVEL_MAIN_BUNDLE_PROBE, link);
  // Expecting "none" shows that main() goes by the link's target, not by the link's own place
  // inside Quorvel.app.
  EXPECT_EQ(runProbe(link), "none\n");
}

}  // namespace
}  // namespace quorvel
