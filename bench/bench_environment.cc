/*
 * Keeps the run's single BenchEnvironment in a function-local static: initialize replaces it, and
 * current throws until initialize has run. The floor models, transcriber, remote engine, owner
 * queue and speech clips are each made on first request and kept for later benchmarks. onOwner
 * posts work to the serial queue and blocks on a promise until it has finished.
 */
#include "bench/bench_environment.h"

#include <exception>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "shared/wav_file.h"

namespace quorvel::bench {

namespace {
std::unique_ptr<BenchEnvironment>& instance() {
  static std::unique_ptr<BenchEnvironment> environment;
  return environment;
}
}  // namespace

// A second call destroys the previous environment and everything it had loaded.
void BenchEnvironment::initialize(Options options) { instance().reset(new BenchEnvironment(std::move(options))); }

BenchEnvironment& BenchEnvironment::current() {
  if (!instance()) throw std::logic_error("BenchEnvironment::initialize was not called");
  return *instance();
}

std::string BenchEnvironment::setName() const {
  return std::filesystem::path(options_.modelsDirectory).lexically_normal().filename().string();
}

FloorModels& BenchEnvironment::floor() {
  if (!floor_) floor_ = FloorModels::load(options_.modelsDirectory, options_.settings);
  return *floor_;
}

std::shared_ptr<const Transcriber> BenchEnvironment::transcriber() {
  if (!transcriber_) {
    auto loaded = Transcriber::load(options_.modelsDirectory, options_.settings, true);
    if (!loaded.isOk()) throw std::runtime_error(loaded.error().description());
    transcriber_ = std::move(loaded).value();
  }
  return transcriber_;
}

RemoteEngine& BenchEnvironment::engine() {
  // Checked on every call, so a set problem throws even after the engine would have been made.
  if (!options_.engineProblem.empty()) throw std::runtime_error(options_.engineProblem);
  if (!engine_) {
    auto engine = std::make_unique<RemoteEngine>();
    engine->warmUp();
    engine_ = std::move(engine);
  }
  return *engine_;
}

SerialQueue::Executor BenchEnvironment::ownerExecutor() {
  if (!owner_) owner_ = std::make_unique<SerialQueue>("bench.owner");
  return owner_->executor();
}

void BenchEnvironment::onOwner(const std::function<void()>& work) {
  // Only to make sure owner_ exists before posting.
  ownerExecutor();
  std::promise<void> done;
  owner_->post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  // Blocks until the work has run and rethrows its exception; called from work already on that
  // queue, it would wait on itself.
  done.get_future().get();
}

std::span<const float> BenchEnvironment::speech(double seconds) {
  const auto count = static_cast<std::size_t>(seconds * WAVFile::sampleRate);
  // Clips are cached by sample count, so two lengths that truncate to the same count share one.
  for (const auto& [samples, audio] : speechBySamples_) {
    if (samples == count) return audio;
  }
  if (recording_.empty()) {
    Result<std::vector<float>> read = WAVFile::readSamples(options_.speechWav);
    if (!read.isOk()) throw std::runtime_error(options_.speechWav + ": " + read.status().message());
    recording_ = std::move(read).value();
    if (recording_.empty()) throw std::runtime_error(options_.speechWav + ": no samples");
  }
  std::vector<float> audio(count);
  // The recording wraps around: a 3-sample recording stretched to 7 reads indices 0,1,2,0,1,2,0.
  for (std::size_t i = 0; i < count; ++i) audio[i] = recording_[i % recording_.size()];
  // The span points into the inner vector, whose buffer moves with it when the outer vector grows,
  // so earlier spans stay valid.
  return speechBySamples_.emplace_back(count, std::move(audio)).second;
}

}  // namespace quorvel::bench
