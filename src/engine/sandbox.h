#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/status.h"

namespace quorvel {

// The engine's self-restriction, in place of the platform sandbox of an XPC service: once its
// listening socket is bound, the engine may only read the files below a few paths (Landlock)
// and may open no socket but a Unix one (seccomp). Each mechanism is applied where the kernel
// offers it; what was not applied is reported, never fatal, so an engine on an older kernel
// still serves its app.
class Sandbox {
 public:
  struct Outcome {
    int landlockAbi = 0;          // the Landlock ABI the file rules were applied with; 0: none
    std::string landlockProblem;  // why they were not applied
    bool noNetwork = false;       // the socket filter is installed
    std::string noNetworkProblem;

    // One line for the log, e.g. "files read-only (Landlock ABI 7), no network (seccomp)".
    std::string describe() const;
  };

  Sandbox() = delete;

  // What the engine reads after start: `bundle` (the app bundle that holds the engine, where
  // its models and its clients' signatures are), the system's shared libraries and the kernel
  // facts the model runtime reads when it starts (CPU topology, the process's own /proc files).
  static std::vector<std::filesystem::path> enginePaths(const std::filesystem::path& bundle);

  // Restricts the calling process for the rest of its life, and every process it starts.
  // Must run while the process has a single thread: Landlock binds only the calling thread, so
  // the file rules are refused (and reported) when other threads already run. Paths that do not
  // exist are skipped. Nothing is writable afterwards and nothing can be executed.
  static Outcome apply(const std::vector<std::filesystem::path>& readOnly);

  // Only the socket filter, for the whole process (all threads); the problem when it could not
  // be installed.
  static Status forbidNetwork();
};

}  // namespace quorvel
