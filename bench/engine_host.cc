/*
 * Builds a signed test host bundle in a temporary folder and re-executes the benchmark program
 * from it. On a first run, enter makes the folder, has buildHost fill and sign the bundle, sets
 * the host variable and a private runtime folder, and execs the bundled copy with the same
 * arguments. That copy finds the variable set and gets an EngineHost that owns the folder, and its
 * destructor removes it. A failure before the exec returns an EngineHost that carries only the
 * reason.
 */
#include "bench/engine_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/signing_identity.h"

namespace quorvel::bench {

namespace {

namespace fs = std::filesystem;

// Set for the program run from a host: the temporary folder that holds it.
constexpr const char* kHostVariable = "QUORVEL_BENCH_HOST";
constexpr const char* kExecutable = "quorvel_bench";

// Hard links where the file system allows (the bulk set is half a gigabyte), copies elsewhere.
void linkOrCopyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    // Each entry's path is mirrored under `to`: with `from` /m, the entry /m/a/b.onnx lands at
    // to/a/b.onnx. The iterator visits a folder before its contents, so the folder exists before
    // its files arrive.
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    // A failed link, for instance across file systems, is reported here rather than thrown, and
    // the file is copied instead.
    std::error_code notLinked;
    fs::create_hard_link(entry.path(), target, notLinked);
    if (notLinked) fs::copy_file(entry.path(), target);
  }
}

void buildHost(const fs::path& host, const fs::path& modelsDirectory) {
  const fs::path contents = host / "Contents";
  fs::create_directories(contents / "MacOS");
  std::ofstream(contents / "Info.json") << "{\"CFBundleIdentifier\": \"" << QUORVEL_BENCH_HOST_ID
                                        << "\", \"CFBundleExecutable\": \"" << kExecutable << "\"}\n";
  fs::copy_file("/proc/self/exe", contents / "MacOS" / kExecutable);
  const fs::path engine = contents / "XPCServices" / "QuorvelEngine.xpc";
  fs::create_directories(engine.parent_path());
  fs::copy(QUORVEL_ENGINE_BUNDLE_DIR, engine, fs::copy_options::recursive);
  // The bench runs the model runtime too: from its own signed bundle, as the engine does.
  fs::create_directories(contents / "Frameworks");
  fs::copy_file(engine / "Contents" / "Frameworks" / "libonnxruntime.so.1", contents / "Frameworks" / "libonnxruntime.so.1");
  const fs::path models = engine / "Contents" / "Resources" / "models";
  // The engine bundle arrives with its own models; they are cleared so that only the set being
  // measured sits there.
  fs::remove_all(models);
  linkOrCopyTree(modelsDirectory, models);
  // Signing comes last, over the finished bundle, and either failure throws into the catch in
  // enter.
  auto identity = codesign::SigningIdentity::load(QUORVEL_BENCH_SIGNING_CERT, QUORVEL_BENCH_SIGNING_KEY, std::nullopt);
  if (!identity.isOk()) throw std::runtime_error("the development certificate: " + identity.status().toString());
  const Status signedHost = codesign::signBundle(host, &identity.value());
  if (!signedHost.isOk()) throw std::runtime_error("signing the host: " + signedHost.toString());
}

}  // namespace

EngineHost EngineHost::enter(char** argv, const fs::path& modelsDirectory) {
  // This is the re-executed program, so the folder came from the parent and this object now
  // removes it.
  if (const char* folder = std::getenv(kHostVariable)) return EngineHost(folder, "");
  fs::path folder;
  try {
    std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the created folder.
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder = pattern;
    const fs::path host = folder / "BenchHost.app";
    buildHost(host, modelsDirectory);
    const fs::path runtime = folder / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string program = (host / "Contents" / "MacOS" / kExecutable).string();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv(kHostVariable, folder.c_str(), 1);
    // On success execv never returns: the process becomes the bundled copy, inherits both
    // variables and so takes the branch above.
    execv(program.c_str(), argv);
    throw std::system_error(errno, std::generic_category(), "exec " + program);
  } catch (const std::exception& e) {
    // The variable may have been set before the exec failed. `folder` is still empty if mkdtemp
    // failed; otherwise the returned host removes it.
    unsetenv(kHostVariable);
    return EngineHost(folder, std::string("no engine host: ") + e.what());
  }
}

// The moved-from object is left with an empty folder, so only the new one removes it.
EngineHost::EngineHost(EngineHost&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), problem_(std::move(other.problem_)) {}

EngineHost::~EngineHost() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

}  // namespace quorvel::bench
