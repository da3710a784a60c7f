/*
 * Loads MANIFEST.json and checks a model folder against it. decodeManifest reads the file list and
 * provenance through one shared-problem reader. problemOf opens each listed file, compares its
 * size from fstat and, only if the size matches, its SHA-256 in hex. problems collects those texts
 * in list order, and verify turns a non-empty list into manifestMismatch.
 */
#include "core/model_manifest.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "core/json_record_reader.h"
#include "platform/files/regular_file.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha256.h"

namespace quorvel {

namespace {

// If any "files" element is not an object, objects() returns an empty list and records the
// problem, so load fails rather than keeping a partial list.
ModelManifest decodeManifest(JsonRecordReader& r) {
  ModelManifest m;
  m.schema = r.integer("schema");
  m.model = r.text("model");
  for (JsonRecordReader& f : r.objects("files")) {
    ModelManifest::File file;
    file.name = f.text("name");
    file.size = f.integer("size");
    file.sha256 = f.text("sha256");
    m.files.push_back(std::move(file));
  }
  JsonRecordReader provenance = r.object("provenance");
  JsonRecordReader gigaam = provenance.object("gigaam");
  m.provenance.gigaam.commit = gigaam.text("commit");
  m.provenance.gigaam.modelName = gigaam.text("modelName");
  JsonRecordReader silero = provenance.object("sileroVad");
  m.provenance.sileroVad.tag = silero.text("tag");
  return m;
}

// Only a name that stays inside the folder may be opened.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// An empty result means the file matches. The size and the digest are both taken from the same
// open descriptor, so they describe the same file. Any failure to open or stat the file reads as
// "missing".
std::string problemOf(const std::string& directory, const ModelManifest::File& file) {
  const std::string missing = file.name + " missing";
  if (!isPlainFileName(file.name)) return missing;
  Result<UniqueFd> fd = openRegularFile(std::filesystem::path(directory) / file.name);
  if (!fd.isOk()) return missing;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return missing;
  const std::int64_t size = st.st_size;
  // For example, a 10-byte file listed as 12 gives "name size 10 != 12".
  if (size != file.size) return file.name + " size " + std::to_string(size) + " != " + std::to_string(file.size);
  Result<Sha256Digest> digest = sha256OfFile(fd->get());
  // The listed digest is compared as an exact string with toHex output, so upper-case digits in
  // the manifest count as a mismatch, as does a failure to read the file.
  if (!digest.isOk() || toHex(*digest) != file.sha256) return file.name + " sha256 mismatch";
  return {};
}

}  // namespace

EngineResult<ModelManifest> ModelManifest::load(const std::string& path) {
  return loadJsonRecord<ModelManifest>(path, decodeManifest);
}

std::vector<std::string> ModelManifest::problems(const std::string& directory) const {
  std::vector<std::string> out;
  for (const File& file : files) {
    std::string problem = problemOf(directory, file);
    if (!problem.empty()) out.push_back(std::move(problem));
  }
  return out;
}

EngineResult<void> ModelManifest::verify(const std::string& directory) const {
  std::vector<std::string> found = problems(directory);
  if (!found.empty()) return EngineError::manifestMismatch(std::move(found));
  return {};
}

// A hashing failure passes its status through unchanged.
Result<std::string> ModelManifest::sha256(const std::string& path) {
  Result<Sha256Digest> digest = sha256OfFile(std::filesystem::path(path));
  if (!digest.isOk()) return digest.status();
  return toHex(*digest);
}

}  // namespace quorvel
