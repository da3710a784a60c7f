// Feeds arbitrary bytes to the readers of a model set's JSON files (model.json, MANIFEST.json,
// vocab.json). Nothing may crash; a model description that loads must work out frame counts for
// any stream the engine accepts, a manifest's files are never found outside its folder, and a
// vocabulary decodes any ids.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/model_config.h"
#include "core/model_manifest.h"
#include "core/tokenizer.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvel;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Folders {
  Folders() { std::filesystem::create_directory(root / "empty"); }
  test::TempDir root;
  std::string input = (root / "input.json").string();
  std::string empty = (root / "empty").string();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folders folders;
  {
    std::ofstream out(folders.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(out.good());
  }

  if (auto config = ModelConfig::load(folders.input); config.isOk()) {
    // Up to the longest stream the engine takes (1801 s) at the described rate.
    for (std::int64_t samples : {std::int64_t{0}, std::int64_t{1}, 1801 * config->sampleRate})
      check(config->featureFrames(samples) >= 0);
  }

  if (auto manifest = ModelManifest::load(folders.input); manifest.isOk()) {
    const std::vector<std::string> problems = manifest->problems(folders.empty);
    check(problems.size() == manifest->files.size());
    for (std::size_t i = 0; i < problems.size(); ++i) check(problems[i] == manifest->files[i].name + " missing");
  }

  if (auto tokenizer = Tokenizer::load(folders.input); tokenizer.isOk()) {
    std::vector<std::int64_t> ids{-1, tokenizer->unkId(), tokenizer->count(), INT64_MIN, INT64_MAX};
    for (std::int64_t id = 0; id < tokenizer->count(); ++id) ids.push_back(id);
    (void)tokenizer->decode(ids);
  }
  return 0;
}
