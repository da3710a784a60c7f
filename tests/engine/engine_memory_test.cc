// Running out of memory ends only the request that needed it: the engine answers it as the
// failure it is and goes on serving the others.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_service_fixture.h"
#include "failing_allocations.h"
#include "platform/ipc/listener.h"
#include "shared/engine_dispatcher.h"
#include "shared/engine_proxy.h"
#include "shared/engine_xpc.h"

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

// The frame of a one-shot call is read on its connection's thread, before any service code runs:
// when it finds no memory, that call fails as a recording too long for the memory left does, the
// same connection answers the next one, and a stream of another connection goes on unharmed.
TEST_F(EngineMemoryTest, AFrameThatFindsNoMemoryFailsItsCallAndTheEngineServesOn) {
  start();
  // The service outlives the connections: it is reset only after them.
  const std::shared_ptr<QuorvelEngineProtocol> service(std::shared_ptr<void>(), service_.get());
  auto dispatcher = std::make_shared<EngineDispatcher>(service);
  std::unique_ptr<ipc::Listener> listener = ipc::Listener::anonymous(EngineXPC::serviceName());
  listener->setAcceptHandler([dispatcher](ipc::Connection& connection) {
    connection.setExportedInterface(EngineXPC::makeInterface());
    connection.setExportedObject(dispatcher);
    return true;
  });
  listener->resume();
  std::vector<std::shared_ptr<ipc::Connection>> connections;
  const auto connect = [&] {
    connections.push_back(listener->makeConnection());
    connections.back()->setRemoteObjectInterface(EngineXPC::makeInterface());
    connections.back()->resume();
    return EngineProxy(connections.back(), [](const ipc::Error& error) { ADD_FAILURE() << error.localizedDescription(); });
  };
  EngineProxy oneShots = connect();
  EngineProxy streams = connect();
  const auto outcomeOf = [](std::future<std::tuple<std::optional<TranscriptResult>, std::optional<ipc::Error>>> done) {
    auto [result, error] = done.get();
    return error ? Outcome<TranscriptResult>(failureOf(*error)) : Outcome<TranscriptResult>(std::move(*result));
  };
  const auto transcribeOver = [&](EngineProxy& proxy, Data pcm) {
    auto [reply, done] = capture<std::optional<TranscriptResult>, std::optional<ipc::Error>>();
    proxy.transcribeWithPcm(std::move(pcm), std::move(reply));
    return outcomeOf(std::move(done));
  };
  const auto expectSentence = [](const Outcome<TranscriptResult>& outcome) {
    ASSERT_TRUE(std::holds_alternative<TranscriptResult>(outcome)) << std::get<Failure>(outcome).message;
    EXPECT_EQ(std::get<TranscriptResult>(outcome).text(), kSentence);
  };
  const std::vector<float> sentence = selfTestSamples();
  const std::size_t half = sentence.size() / 2;
  {
    auto [reply, done] = capture<std::optional<ipc::Error>>();
    streams.beginStreamWithId("theirs", std::move(reply));
    ASSERT_EQ(std::get<0>(done.get()), std::nullopt);
  }
  streams.appendStreamWithId("theirs", 0, pcmData(std::span(sentence).first(half)));

  // 25 s of audio, as a one-shot fallback sends it: 1.6 MB.
  constexpr std::size_t kFallbackBytes = 400'000 * sizeof(float);
  Data fallback = pcmData(std::vector<float>(kFallbackBytes / sizeof(float), 0.0f));
  {
    const FailingAllocations noRoom(kFallbackBytes);
    EXPECT_EQ(transcribeOver(oneShots, std::move(fallback)),
              (Outcome<TranscriptResult>(Failure{4, "Transcription failed: out of memory"})));
  }
  expectSentence(transcribeOver(oneShots, pcmData(sentence)));

  streams.appendStreamWithId("theirs", static_cast<std::int64_t>(half), pcmData(std::span(sentence).subspan(half)));
  auto [reply, done] = capture<std::optional<TranscriptResult>, std::optional<ipc::Error>>();
  streams.finishStreamWithId("theirs", static_cast<std::int64_t>(sentence.size()), std::move(reply));
  expectSentence(outcomeOf(std::move(done)));

  for (const auto& connection : connections) connection->invalidate();
  listener.reset();  // joins its thread, so no call reaches the service after this
}

}  // namespace
}  // namespace quorvel::test
