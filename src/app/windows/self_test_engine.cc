/*
 * Passes the check's samples to the engine client through EngineAwaiter, which delivers the result
 * to `done`.
 */
#include "app/windows/self_test_engine.h"

#include <algorithm>

#include "app/support/engine_awaiter.h"

namespace quorvel {

void EngineClientSelfTestEngine::transcribe(std::vector<float> samples, Done done) {
  auto call = [samples = std::move(samples)](EngineClient& client) mutable {
    auto transcription = client.transcribe(samples);
    // Zeroes this lambda's copy of the audio once the client's call has returned.
    std::fill(samples.begin(), samples.end(), 0.0f);  // the client made its own copy
    return transcription;
  };
  EngineAwaiter::run(client_, std::move(call), std::move(done));
}

}  // namespace quorvel
