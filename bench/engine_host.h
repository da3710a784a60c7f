#pragma once

#include <filesystem>
#include <string>

namespace quorvel::bench {

// The engine admits only a signed app (or its test host) whose bundle holds it, so the benchmark
// program runs itself from a test host bundle in a temporary folder: a copy of the program and
// of the built engine with the model set being measured, signed with this machine's development
// certificate, and a runtime folder of its own so that it never meets a user's engine.
class EngineHost {
 public:
  // In the program running from a host: that host, removed when this ends. Otherwise builds a
  // host holding `modelsDirectory` and runs the program again from it with the same `argv`,
  // never returning; when that fails, returns a host that only says why.
  static EngineHost enter(char** argv, const std::filesystem::path& modelsDirectory);

  EngineHost(EngineHost&& other) noexcept;
  EngineHost& operator=(EngineHost&&) = delete;
  ~EngineHost();

  // Empty when the program runs from a host; else why the engine cannot be reached.
  const std::string& problem() const { return problem_; }

 private:
  EngineHost(std::filesystem::path folder, std::string problem)
      : folder_(std::move(folder)), problem_(std::move(problem)) {}

  std::filesystem::path folder_;  // removed at the end; empty when there is none
  std::string problem_;
};

}  // namespace quorvel::bench
