/*
 * Checks how a model manifest is verified against a folder and loaded from MANIFEST.json. The
 * ManifestProblems fixture writes one known file, abc.bin, and hands ad hoc entry lists to
 * problems(), which returns one text per differing entry. verify() is expected to fold those texts
 * into a single manifestMismatch error. The remaining tests load the generated tone set's
 * manifest, tamper with a copy of it, strip required keys one at a time, and hash files of several
 * sizes with sha256().
 */
#include "core/model_manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/support/model_sets.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The lowercase hex digest that Sha256OfFiles pairs with a file holding the three bytes abc, so an
// entry using it matches abc.bin.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The digest defaults to the one matching abc.bin, so a test only has to set the name and size it
// wants to vary.
ModelManifest::File entry(std::string name, std::int64_t size, std::string sha256 = kAbcDigest) {
  return {std::move(name), size, std::move(sha256)};
}

class ManifestProblems : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeText(dir_ / "abc.bin", "abc");
    // Places a matching file next to the temp folder, not inside it, so that "../" names and
    // symlinks have a real regular file to reach. TearDown deletes it because it lies outside
    // dir_.
    test::writeText(dir_.path().parent_path() / (dir_.path().filename().string() + "-outside"), "abc");
  }
  void TearDown() override {
    std::filesystem::remove(dir_.path().parent_path() / (dir_.path().filename().string() + "-outside"));
  }
  std::vector<std::string> problems(std::vector<ModelManifest::File> files) {
    ModelManifest manifest;
    manifest.files = std::move(files);
    // Runs problems() against the temp folder itself, so entry names resolve relative to dir_.
    return manifest.problems(dir_.path().string());
  }

  test::TempDir dir_;
};

TEST_F(ManifestProblems, OneProblemPerDifferingEntryInOrder) {
  EXPECT_EQ(problems({}), std::vector<std::string>{});
  EXPECT_EQ(problems({entry("abc.bin", 3)}), std::vector<std::string>{});
  // The case traces as follows: gone.onnx does not exist, so it is missing. A listed size of 4
  // against 3 real bytes prints the real size first. The all-zero digest with the right size gives
  // only a digest mismatch. The last entry matches and adds nothing. A repeated name is checked
  // once per entry, and the output keeps the list order.
  EXPECT_EQ(problems({entry("gone.onnx", 3), entry("abc.bin", 4), entry("abc.bin", 3, std::string(64, '0')),
                      entry("abc.bin", 3)}),
            (std::vector<std::string>{"gone.onnx missing", "abc.bin size 3 != 4", "abc.bin sha256 mismatch"}));
}

TEST_F(ManifestProblems, DigestIsCompareCaseSensitively) {
  std::string upper = kAbcDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Uppercasing the hex is enough to fail, so digests are compared as exact strings with no case
  // folding.
  EXPECT_EQ(problems({entry("abc.bin", 3, upper)}), std::vector<std::string>{"abc.bin sha256 mismatch"});
}

TEST_F(ManifestProblems, NamesThatLeaveTheFolderOrNameNoRegularFileAreMissing) {
  // Reaches the sibling file through the parent folder. It exists and matches, so only the name
  // rule can make it missing.
  const std::string outside = "../" + dir_.path().filename().string() + "-outside";
  // A FIFO would block a plain open for reading, so reporting it as missing shows the check looks
  // at the file type before reading.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder");
  // One symlink points outside the folder and one points at abc.bin inside it. Both must count as
  // missing, so links are refused wherever they lead.
  std::filesystem::create_symlink(dir_.path().parent_path() / (dir_.path().filename().string() + "-outside"),
                                  dir_ / "link-out");
  std::filesystem::create_symlink(dir_ / "abc.bin", dir_ / "link-in");
  // The absolute path names the real abc.bin, and the last name has an embedded NUL. If it were
  // cut at the NUL it would become abc.bin, so it must not be truncated to match.
  const std::vector<std::string> names = {outside, (dir_ / "abc.bin").string(), "", ".", "..", "fifo", "folder",
                                          "link-out", "link-in", std::string("abc.bin\0x", 9)};
  for (const std::string& name : names) {
    EXPECT_EQ(problems({entry(name, 3)}), std::vector<std::string>{name + " missing"}) << name;
  }
}

TEST_F(ManifestProblems, VerifyRaisesAllProblemsAtOnce) {
  ModelManifest manifest;
  manifest.files = {entry("gone.onnx", 3), entry("abc.bin", 5)};
  EngineResult<void> verified = manifest.verify(dir_.path().string());
  ASSERT_FALSE(verified.isOk());
  EXPECT_EQ(verified.error().kind(), EngineError::Kind::manifestMismatch);
  // The problems are joined with "; " after a fixed prefix, in the same order problems() returns
  // them.
  EXPECT_EQ(verified.error().description(),
            "models do not match MANIFEST.json: gone.onnx missing; abc.bin size 3 != 5");
  manifest.files = {};
  // An empty file list has nothing to differ, so verify() succeeds.
  EXPECT_TRUE(manifest.verify(dir_.path().string()).isOk());
}

TEST(ModelManifest, GeneratedToneSetVerifies) {
  EngineResult<ModelManifest> manifest = ModelManifest::load((test::modelSet("tone") / "MANIFEST.json").string());
  ASSERT_TRUE(manifest.isOk()) << manifest.error().description();
  EXPECT_EQ(manifest->files.size(), 7u);
  EXPECT_EQ(manifest->provenance.gigaam.commit, "synthetic");
  // The JSON key and the struct field are spelled differently, so load() maps between them.
  EXPECT_EQ(manifest->provenance.sileroVad.tag, "energy-stub");  // written as silero_vad
  EXPECT_TRUE(manifest->verify(test::modelSet("tone").string()).isOk());
}

TEST(ModelManifest, TamperedAndTruncatedFilesAreReported) {
  test::TempDir dir;
  test::copyModelSet("tone", dir.path());
  EngineResult<ModelManifest> manifest = ModelManifest::load((dir / "MANIFEST.json").string());
  ASSERT_TRUE(manifest.isOk());
  // Truncating joint.onnx to 100 bytes gives a size problem.
  std::filesystem::resize_file(dir / "joint.onnx", 100);
  {
    // Keeping decoder.onnx's length while zeroing its bytes leaves only its digest wrong.
    std::string bytes = std::string(std::filesystem::file_size(dir / "decoder.onnx"), '\0');
    test::writeText(dir / "decoder.onnx", bytes);  // same size, other content
  }
  std::filesystem::remove(dir / "vocab.json");
  test::writeText(dir / "model.json", std::string(1 << 20, ' '));  // larger than listed
  // Reads the listed sizes back from the loaded manifest, so the test does not hard-code the
  // generated files' sizes.
  auto listed = [&](const std::string& name) {
    for (const auto& f : manifest->files)
      if (f.name == name) return std::to_string(f.size);
    return std::string("?");
  };
  // The expected problems are one per tampered file: a digest mismatch, two sizes (1 << 20 is
  // 1048576), and a removed file that reads as missing. Untouched files add nothing.
  EXPECT_EQ(manifest->problems(dir.path().string()),
            (std::vector<std::string>{"decoder.onnx sha256 mismatch", "joint.onnx size 100 != " + listed("joint.onnx"),
                                      "model.json size 1048576 != " + listed("model.json"),
                                      "vocab.json missing"}));
}

TEST(ModelManifest, LoadRequiresEveryKey) {
  const auto json = test::readJson(test::modelSet("tone") / "MANIFEST.json");
  test::TempDir dir;
  struct Case {
    const char* key;
    // A plain function pointer is enough because each captureless lambda converts to one.
    void (*remove)(nlohmann::ordered_json&);
  };
  const Case cases[] = {
      {"schema", [](nlohmann::ordered_json& j) { j.erase("schema"); }},
      {"model", [](nlohmann::ordered_json& j) { j.erase("model"); }},
      {"files", [](nlohmann::ordered_json& j) { j.erase("files"); }},
      {"files[0].name", [](nlohmann::ordered_json& j) { j["files"][0].erase("name"); }},
      {"files[1].size", [](nlohmann::ordered_json& j) { j["files"][1].erase("size"); }},
      {"files[2].sha256", [](nlohmann::ordered_json& j) { j["files"][2].erase("sha256"); }},
      {"provenance", [](nlohmann::ordered_json& j) { j.erase("provenance"); }},
      {"provenance.gigaam", [](nlohmann::ordered_json& j) { j["provenance"].erase("gigaam"); }},
      {"provenance.gigaam.commit", [](nlohmann::ordered_json& j) { j["provenance"]["gigaam"].erase("commit"); }},
      {"provenance.gigaam.modelName",
       [](nlohmann::ordered_json& j) { j["provenance"]["gigaam"].erase("modelName"); }},
      {"provenance.sileroVad", [](nlohmann::ordered_json& j) { j["provenance"].erase("silero_vad"); }},
      {"provenance.sileroVad.tag", [](nlohmann::ordered_json& j) { j["provenance"]["silero_vad"].erase("tag"); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the valid manifest, so exactly one key is missing per
    // load.
    auto changed = json;
    c.remove(changed);
    test::writeJson(dir / "MANIFEST.json", changed);
    EngineResult<ModelManifest> manifest = ModelManifest::load((dir / "MANIFEST.json").string());
    ASSERT_FALSE(manifest.isOk()) << c.key;
    EXPECT_EQ(manifest.error().description(), std::string("invalid MANIFEST.json: missing key \"") + c.key + "\"");
  }
}

TEST(ModelManifest, Sha256OfFiles) {
  test::TempDir dir;
  test::writeText(dir / "empty", "");
  test::writeText(dir / "abc", "abc");
  // One byte past 8 MiB. The byte pattern i % 251 has a prime period, so bytes hashed out of place
  // or twice would change the digest.
  std::string large(8 * 1024 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  test::writeText(dir / "large", large);
  const std::pair<const char*, const char*> cases[] = {
      {"empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"large", "0e060c393a4a670e1b7d48e0cd88cc75c5071866690c80c1dfd70807b02c191a"},
  };
  for (const auto& [name, digest] : cases) {
    Result<std::string> got = ModelManifest::sha256((dir / name).string());
    ASSERT_TRUE(got.isOk()) << got.status().toString();
    EXPECT_EQ(*got, digest) << name;
  }
  // A file that does not exist yields an error result rather than a digest.
  EXPECT_FALSE(ModelManifest::sha256((dir / "absent").string()).isOk());
}

}  // namespace
}  // namespace quorvel
