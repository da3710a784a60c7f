#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_result.h"
#include "core/model_signature.h"
#include "core/session_settings.h"
#include "core/tensor_binding.h"
#include "core/tensor_value.h"

namespace quorvel {

// What a session is created with, kept as a value because the runtime cannot report its
// options back. Graph optimisation is always "all" and the log severity "error".
struct SessionPlan {
  std::int32_t intraOpThreads = 1;
  std::vector<std::pair<std::string, std::string>> configEntries;     // session entries, in order
  std::vector<std::pair<std::string, std::string>> runConfigEntries;  // passed to every run; none: defaults

  friend bool operator==(const SessionPlan&, const SessionPlan&) = default;
};

// One inference session over one model file, on the CPU. Runs are safe from several threads
// at once; each caller brings its own tensors. Errors of this session start with `name()`.
class OnnxSession {
 public:
  // `threads` replaces `settings.intraOpThreads`. `memoryMappedWeights` turns off weight
  // prepacking and thread spinning (the large encoder); `shrinkArenaAfterRun` returns the CPU
  // arena's memory after every run. A path that names no regular file is missingFile, before
  // any runtime call.
  static EngineResult<OnnxSession> create(const std::string& path, const SessionSettings& settings,
                                          std::optional<std::int64_t> threads, bool memoryMappedWeights,
                                          bool shrinkArenaAfterRun);
  static SessionPlan planFor(const SessionSettings& settings, std::optional<std::int64_t> threads,
                             bool memoryMappedWeights, bool shrinkArenaAfterRun);

  OnnxSession(OnnxSession&&) noexcept;
  OnnxSession& operator=(OnnxSession&&) noexcept;
  ~OnnxSession();

  const std::string& name() const;  // the model file's last path component
  const SessionPlan& plan() const;

  // invalidModelFile naming this file and the first input or output that differs from
  // `signature`: a missing or unexpected input, a missing output, another element type, rank
  // or fixed size.
  EngineResult<void> check(const ModelSignature& signature) const;

  // Runs with the outputs allocated by the runtime; returns one value per name, in order.
  EngineResult<std::vector<TensorValue>> run(const TensorBinding& inputs,
                                             std::span<const std::string> outputNames) const;
  // Runs writing the results into the memory of the caller's output values.
  EngineResult<void> run(const TensorBinding& inputs, const TensorBinding& outputs) const;

 private:
  struct Impl;
  explicit OnnxSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
