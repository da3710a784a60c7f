/*
 * Wraps one ONNX Runtime inference session over one model file and checks that the file declares
 * the tensors a caller expects. create checks the path, takes the shared environment, builds a
 * SessionPlan and from it the session and optional run options, then reads the declared inputs and
 * outputs once through declared. check compares those stored specs with a ModelSignature using
 * find and mismatch. Both run overloads go through Impl::runRaw, so every runtime failure comes
 * back as onnxRuntime prefixed with the file name.
 */
#include "core/onnx_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/json_record_reader.h"
#include "core/ort_environment.h"

namespace quorvel {

namespace {

// Formats a shape for error text and prints any negative (dynamic) size as "?", so {1, -1, 80}
// reads "[1, ?, 80]".
std::string dimsText(const std::vector<std::int64_t>& dims) {
  std::string text = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) text += ", ";
    text += dims[i] < 0 ? std::string("?") : std::to_string(dims[i]);
  }
  return text + "]";
}

// The model's declared inputs or outputs; a dynamic dimension reads kAnyDimension.
std::vector<TensorSpec> declared(const Ort::Session& session, bool inputs) {
  Ort::AllocatorWithDefaultOptions allocator;
  const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  std::vector<TensorSpec> out;
  for (std::size_t i = 0; i < count; ++i) {
    TensorSpec spec;
    // The runtime-allocated name is copied into the std::string before the temporary that owns it
    // is destroyed.
    spec.name = (inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator)).get();
    Ort::TypeInfo info = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
    if (info.GetONNXType() == ONNX_TYPE_TENSOR) {
      auto tensor = info.GetTensorTypeAndShapeInfo();
      spec.type = fromOrtElementType(tensor.GetElementType());
      spec.dims = tensor.GetShape();
      // Any negative size the runtime reports is raised to kAnyDimension, so each dynamic
      // dimension compares equal to -1 whatever negative value marked it, while a fixed 80 stays
      // 80.
      for (std::int64_t& dim : spec.dims) dim = std::max<std::int64_t>(dim, TensorSpec::kAnyDimension);
    } else {
      // A non-tensor input or output keeps empty dims and type other, so it fails the type
      // comparison against any wanted spec whose type is not other.
      spec.type = TensorElementType::other;
    }
    out.push_back(std::move(spec));
  }
  return out;
}

// Returns the first difference as text, or an empty string when the declared spec satisfies the
// wanted one. Type is compared before rank and rank before sizes, so every index d exists on both
// sides. A size is compared only when both are fixed: wanted [1, 80, -1] accepts [1, 80, 500] and
// [1, -1, -1], but [1, 64, -1] gives "has shape [1, 64, ?], expected [1, 80, ?]".
std::string mismatch(const char* kind, const TensorSpec& want, const TensorSpec& have) {
  const std::string which = std::string(kind) + " \"" + want.name + "\"";
  if (have.type != want.type)
    return which + " has type " + std::string(tensorElementTypeName(have.type)) + ", expected " +
           std::string(tensorElementTypeName(want.type));
  if (have.dims.size() != want.dims.size())
    return which + " has rank " + std::to_string(have.dims.size()) + ", expected " + std::to_string(want.dims.size());
  for (std::size_t d = 0; d < want.dims.size(); ++d) {
    const bool anyWanted = want.dims[d] == TensorSpec::kAnyDimension;
    const bool anyDeclared = have.dims[d] == TensorSpec::kAnyDimension;
    if (!anyWanted && !anyDeclared && have.dims[d] != want.dims[d])
      return which + " has shape " + dimsText(have.dims) + ", expected " + dimsText(want.dims);
  }
  return {};
}

// Linear search by name, null when absent; with duplicate names the first match is returned.
const TensorSpec* find(const std::vector<TensorSpec>& specs, const std::string& name) {
  auto it = std::find_if(specs.begin(), specs.end(), [&](const TensorSpec& s) { return s.name == name; });
  return it == specs.end() ? nullptr : &*it;
}

}  // namespace

struct OnnxSession::Impl {
  std::string name;
  SessionPlan plan;
  Ort::Session session{nullptr};
  Ort::RunOptions runOptions{nullptr};  // only with runConfigEntries
  std::vector<TensorSpec> inputs;
  std::vector<TensorSpec> outputs;

  // Hands the bindings' name and value arrays straight to the C API's Run; a null runOptions means
  // the runtime's default run behaviour. takeOrtError turns the status into text and releases it,
  // and an empty text means success.
  EngineResult<void> runRaw(const TensorBinding& in, const char* const* outNames, std::size_t outCount,
                            OrtValue** outValues) const {
    const std::string error = takeOrtError(ortApi().Run(
        session, runOptions, in.names(), in.values(), in.size(), outNames, outCount, outValues));
    if (!error.empty()) return EngineError::onnxRuntime(name + ": " + error);
    return {};
  }
};

SessionPlan OnnxSession::planFor(const SessionSettings& settings, std::optional<std::int64_t> threads,
                                 bool memoryMappedWeights, bool shrinkArenaAfterRun) {
  SessionPlan plan;
  const std::int64_t wanted = threads.value_or(settings.intraOpThreads);
  // The 64-bit request is clamped into int32 because SetIntraOpNumThreads takes an int: 8 passes
  // unchanged, 5000000000 becomes 2147483647.
  plan.intraOpThreads = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      wanted, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  if (memoryMappedWeights) {
    plan.configEntries = {{"session.disable_prepacking", "1"}, {"session.intra_op.allow_spinning", "0"}};
  }
  // These go to RunOptions and apply to each run rather than to the session, which is why they are
  // kept apart from configEntries.
  if (shrinkArenaAfterRun) plan.runConfigEntries = {{"memory.enable_memory_arena_shrinkage", "cpu:0"}};
  return plan;
}

EngineResult<OnnxSession> OnnxSession::create(const std::string& path, const SessionSettings& settings,
                                              std::optional<std::int64_t> threads, bool memoryMappedWeights,
                                              bool shrinkArenaAfterRun) {
  auto impl = std::make_unique<Impl>();
  impl->name = lastPathComponent(path);
  struct stat st {};
  // Only a regular file: the runtime would block forever opening a FIFO.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EngineError::missingFile(impl->name);

  const OrtEnvironment& environment = OrtEnvironment::shared();
  if (environment.env == nullptr)
    return EngineError::onnxRuntime(environment.error.empty() ? "environment unavailable" : environment.error);

  // create builds its options only from this plan, so plan() reports what the session received and
  // equals planFor called with the same arguments.
  impl->plan = planFor(settings, threads, memoryMappedWeights, shrinkArenaAfterRun);
  try {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(impl->plan.intraOpThreads);
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_ERROR);
    for (const auto& [key, value] : impl->plan.configEntries) options.AddConfigEntry(key.c_str(), value.c_str());
    // Loading and optimising the model happens here and throws Ort::Exception on a bad file; the
    // catch below turns any such throw into onnxRuntime with the file name.
    impl->session = Ort::Session(*environment.env, path.c_str(), options);
    // Run options are made only when there are run entries; otherwise runOptions stays null.
    if (!impl->plan.runConfigEntries.empty()) {
      impl->runOptions = Ort::RunOptions();
      for (const auto& [key, value] : impl->plan.runConfigEntries)
        impl->runOptions.AddConfigEntry(key.c_str(), value.c_str());
    }
    impl->inputs = declared(impl->session, true);
    impl->outputs = declared(impl->session, false);
  } catch (const Ort::Exception& e) {
    return EngineError::onnxRuntime(impl->name + ": " + e.what());
  }
  return OnnxSession(std::move(impl));
}

OnnxSession::OnnxSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OnnxSession::OnnxSession(OnnxSession&&) noexcept = default;
OnnxSession& OnnxSession::operator=(OnnxSession&&) noexcept = default;
OnnxSession::~OnnxSession() = default;

const std::string& OnnxSession::name() const { return impl_->name; }
const SessionPlan& OnnxSession::plan() const { return impl_->plan; }

// Inputs are checked in both directions, wanted ones first, so a missing input is reported before
// an unexpected one; outputs are checked one way only, so extra declared outputs pass. It stops at
// the first problem: if the signature wants only "wav" and the model also declares "sr", the error
// is that input "sr" is not expected.
EngineResult<void> OnnxSession::check(const ModelSignature& signature) const {
  auto invalid = [&](std::string detail) { return EngineError::invalidModelFile(impl_->name, std::move(detail)); };
  for (const TensorSpec& want : signature.inputs) {
    const TensorSpec* have = find(impl_->inputs, want.name);
    if (have == nullptr) return invalid("input \"" + want.name + "\" missing");
    if (std::string problem = mismatch("input", want, *have); !problem.empty()) return invalid(problem);
  }
  for (const TensorSpec& have : impl_->inputs) {
    if (find(signature.inputs, have.name) == nullptr) return invalid("input \"" + have.name + "\" is not expected");
  }
  for (const TensorSpec& want : signature.outputs) {
    const TensorSpec* have = find(impl_->outputs, want.name);
    if (have == nullptr) return invalid("output \"" + want.name + "\" missing");
    if (std::string problem = mismatch("output", want, *have); !problem.empty()) return invalid(problem);
  }
  return {};
}

EngineResult<std::vector<TensorValue>> OnnxSession::run(const TensorBinding& inputs,
                                                        std::span<const std::string> outputNames) const {
  std::vector<const char*> names;
  names.reserve(outputNames.size());
  // The pointers point into outputNames' strings, which must stay alive until Run returns; each
  // output slot starts null, so the runtime allocates every output.
  for (const std::string& name : outputNames) names.push_back(name.c_str());
  std::vector<OrtValue*> values(outputNames.size(), nullptr);
  const EngineResult<void> ran = impl_->runRaw(inputs, names.data(), names.size(), values.data());
  std::vector<TensorValue> out;
  out.reserve(values.size());
  // Each slot is adopted before the error is examined, so any value the runtime did allocate is
  // owned by out, which is dropped when the error is returned.
  for (OrtValue* value : values) out.push_back(adoptOrtValue(value, nullptr));
  if (!ran.isOk()) return ran.error();
  return out;
}

EngineResult<void> OnnxSession::run(const TensorBinding& inputs, const TensorBinding& outputs) const {
  // The runtime writes into these values in place and leaves the pointers as they are.
  return impl_->runRaw(inputs, outputs.names(), outputs.size(), const_cast<OrtValue**>(outputs.values()));
}

}  // namespace quorvel
