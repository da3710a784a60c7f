/*
 * Fakes the self-test engine: transcribe keeps each call's samples and callback in requests,
 * answer runs the newest request's callback with the given result, and transcript builds a result
 * that sets only the text, the audio seconds and the total milliseconds.
 */
#pragma once

#include <utility>
#include <vector>

#include "app/windows/self_test_engine.h"

namespace quorvel::test {

// Keeps each request until the test answers it.
class FakeSelfTestEngine final : public SelfTestEngine {
 public:
  void transcribe(std::vector<float> samples, Done done) override {
    requests.push_back({std::move(samples), std::move(done)});
  }
  void answer(EngineClientResult<TranscriptResult> result) {
    auto done = std::move(requests.back().done);
    done(std::move(result));
  }

  struct Request {
    std::vector<float> samples;
    Done done;
  };
  std::vector<Request> requests;
};

inline TranscriptResult transcript(std::string text, double audioSeconds = 4.04, double totalMs = 1260) {
  return TranscriptResult(std::move(text), audioSeconds, 0, 0, 0, 0, totalMs, 1);
}

}  // namespace quorvel::test
