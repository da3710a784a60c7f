#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_result.h"
#include "platform/base/result.h"

namespace quorvel {

// "MANIFEST.json": the files of a model set with their sizes and digests, and where the two
// published models came from. It lies beside the files it lists, so verification catches
// corruption, not tampering.
struct ModelManifest {
  struct File {
    std::string name;  // a plain file name inside the model folder
    std::int64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits

    friend bool operator==(const File&, const File&) = default;
  };
  struct Provenance {
    struct GigaAM {
      std::string commit;
      std::string modelName;  // kept only

      friend bool operator==(const GigaAM&, const GigaAM&) = default;
    };
    struct Silero {
      std::string tag;

      friend bool operator==(const Silero&, const Silero&) = default;
    };
    GigaAM gigaam;
    Silero sileroVad;

    friend bool operator==(const Provenance&, const Provenance&) = default;
  };

  std::int64_t schema = 0;  // kept only
  std::string model;        // kept only
  std::vector<File> files;
  Provenance provenance;

  // Every failure is invalidModelFile naming the file.
  static EngineResult<ModelManifest> load(const std::string& path);

  // One text per listed file that does not match, in list order: "<name> missing" (also for a
  // name that is not a plain file name or does not name a regular file, so nothing outside the
  // folder is reached and a FIFO never blocks), "<name> size <on disk> != <listed>", or
  // "<name> sha256 mismatch". The digest is computed only when the size matched.
  std::vector<std::string> problems(const std::string& directory) const;

  // manifestMismatch carrying `problems(directory)` when there are any.
  EngineResult<void> verify(const std::string& directory) const;

  // The SHA-256 of the regular file at `path` as 64 lower-case hexadecimal digits.
  static Result<std::string> sha256(const std::string& path);

  friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};

}  // namespace quorvel
