// Running out of memory ends only the request that needed it: the engine answers it as the
// failure it is and goes on serving the others.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_service_fixture.h"
#include "failing_allocations.h"

namespace quorvel::test {
namespace {

// Ten minutes of audio: its copy is the one allocation that fails.
constexpr std::size_t kBigSamples = 10'000'000;
constexpr std::size_t kBigBytes = kBigSamples * sizeof(float);

class EngineMemoryTest : public EngineServiceTest {
 protected:
  static Data bigPayload() { return pcmData(std::vector<float>(kBigSamples, 0.0f)); }
};

TEST_F(EngineMemoryTest, AOneShotTooBigForTheMemoryLeftFailsAloneAndTheNextIsAnswered) {
  start();
  ASSERT_TRUE(std::holds_alternative<EngineInfo>(warmUp()));
  Data big = bigPayload();
  {
    const FailingAllocations noRoom(kBigBytes);
    EXPECT_EQ(transcribe(std::move(big)),
              (Outcome<TranscriptResult>(Failure{4, "Transcription failed: out of memory"})));
  }
  EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"transcription failed: out of memory"});
  const Outcome<TranscriptResult> next = transcribe(selfTestSamples());
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(next)) << std::get<Failure>(next).message;
  EXPECT_EQ(std::get<TranscriptResult>(next).text(), kSentence);
}

TEST_F(EngineMemoryTest, AStreamWhoseBlockFindsNoMemoryBreaksAloneAndTheOthersGoOn) {
  start();
  const std::vector<float> sentence = selfTestSamples();
  const auto half = static_cast<std::ptrdiff_t>(sentence.size() / 2 / 8000 * 8000);
  ASSERT_EQ(begin("mine"), std::nullopt);
  ASSERT_EQ(begin("theirs"), std::nullopt);
  stream("theirs", std::span(sentence).first(static_cast<std::size_t>(half)), 8000);
  Data big = bigPayload();
  {
    const FailingAllocations noRoom(kBigBytes);
    append("mine", 0, std::move(big));
    sync();
  }
  for (std::size_t at = static_cast<std::size_t>(half); at < sentence.size(); at += 8000) {
    append("theirs", static_cast<std::int64_t>(at), std::span(sentence).subspan(at, std::min<std::size_t>(8000, sentence.size() - at)));
  }
  const Outcome<TranscriptResult> theirs = finish("theirs", static_cast<std::int64_t>(sentence.size()));
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(theirs)) << std::get<Failure>(theirs).message;
  EXPECT_EQ(std::get<TranscriptResult>(theirs).text(), kSentence);
  EXPECT_EQ(finish("mine", static_cast<std::int64_t>(kBigSamples)),
            (Outcome<TranscriptResult>(Failure{8, "stream failed: out of memory"})));
  EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"stream append failed: stream failed: out of memory"});
}

}  // namespace
}  // namespace quorvel::test
