/*
 * Checks the engine's wire contract from both ends. EngineInfo and TranscriptResult records are
 * pushed through a real encoded reply frame and decoded under each selector's reply rules. Error
 * codes and the PCM byte conversion are pinned down. A RecordingEngine served behind an anonymous
 * listener receives each of the seven protocol calls through a remote proxy. The record tests
 * share the throughReply path, so a failure at any stage of encoding, framing or decoding shows up
 * as an invalid Decoded.
 */
#include "shared/engine_xpc.h"

#include <cstring>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "platform/ipc/codable.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"
#include "platform/ipc/wire_format.h"
#include "shared/engine_error_code.h"
#include "shared/engine_info.h"
#include "shared/pcm_samples.h"
#include "shared/transcript_result.h"
#include "support/await.h"

namespace quorvel {
namespace {

using test::await;

// The default footprint of 123 is what RecordingEngine answers with and what the connection and
// missing-threads tests expect, so both sides must call this without an argument.
EngineInfo sampleInfo(std::uint64_t footprint = 123) {
  return EngineInfo("Tone", 12.5, 3.25, true, "cpu", 8, "abc123", "v5", footprint);
}

// Archives `value` the way it travels in a reply to `selector` and reads it back through the
// engine's interface, as the client does.
template <typename T>
ipc::Decoded<T> throughReply(const ipc::Value& value, std::string_view selector) {
  const ipc::Interface interface = EngineXPC::makeInterface();
  const auto& sel = *interface.selector(*interface.indexOf(selector));
  // Sizes the argument list from the selector's reply signature and fills only slot 0, so the
  // record is judged by the per-slot rules the client uses while the other slots keep default
  // Values.
  std::vector<ipc::Value> args(sel.reply->size());
  args[0] = value;
  auto bytes = ipc::encodeReply(1, args);
  std::vector<std::byte> flat;
  // The encoded reply comes in segments; joining them gives one contiguous frame to cut the prefix
  // from.
  for (auto s : bytes.segments()) flat.insert(flat.end(), s.begin(), s.end());
  // Skips the length prefix and frame header so decodeReply sees only the body, with data limited
  // by the interface's maxDataBytes.
  auto decoded = ipc::decodeReply(Data::copying(std::span(flat).subspan(ipc::kFrameLengthBytes + ipc::kFrameHeadBytes)),
                                  sel, interface.maxDataBytes());
  // A reply the interface rejects yields a default Decoded, and the tests read its valid flag as
  // false.
  if (!decoded.isOk()) return {};
  // Record decoding is separate from reply validity: valid with no value means the archive was
  // allowed but the record could not be built from it.
  return ipc::Codable<T>::decode((*decoded)[0]);
}

TEST(EngineRecordsTest, EngineInfoRoundTripsEvenAtTheEdges) {
  // Zero, a value with the top bit set and the uint64 maximum show footprintBytes keeps all 64
  // unsigned bits; 2^63 + 1 also cannot be held exactly in a double.
  for (std::uint64_t footprint : {std::uint64_t{0}, (std::uint64_t{1} << 63) + 1, std::numeric_limits<std::uint64_t>::max()}) {
    // Empty strings, extreme doubles and a negative thread count go along to show no field is
    // clamped on either side.
    const EngineInfo info("", -1e308, 1e308, false, "cpu", -3, "", "v5", footprint);
    auto back = throughReply<EngineInfo>(ipc::Codable<EngineInfo>::encode(info), "warmUpWithReply:");
    ASSERT_TRUE(back.valid && back.value);
    EXPECT_EQ(*back.value, info);
  }
}

TEST(EngineRecordsTest, EmptyTextStaysEmpty) {
  // Text is the one key a TranscriptResult needs, so an empty string must come back as an empty
  // string rather than be treated as missing.
  const TranscriptResult result("", 0.5, 1, 2, 3, 4, 10, 0);
  auto back = throughReply<TranscriptResult>(ipc::Codable<TranscriptResult>::encode(result), "transcribeWithPcm:reply:");
  ASSERT_TRUE(back.valid && back.value);
  EXPECT_EQ(back.value->text(), "");
  EXPECT_EQ(*back.value, result);
}

// Copies an archived object with one key dropped, or with that key's value swapped when a
// replacement is given; the class name and all other entries are kept, and an absent key leaves a
// plain copy.
ipc::ArchivedObject without(const ipc::Value& encoded, std::string_view key, std::optional<ipc::Value> replacement = {}) {
  ipc::ArchivedObject out(encoded.asObject()->className());
  for (const auto& [k, v] : encoded.asObject()->entries()) {
    if (k != key) {
      out.set(k, v);
    } else if (replacement) {
      out.set(k, *replacement);
    }
  }
  return out;
}

// One table row: the label for SCOPED_TRACE, the altered archive, and whether it should still
// decode into a record.
struct DecodeCase {
  const char* name;
  ipc::ArchivedObject archive;
  bool decodes;
};

TEST(EngineRecordsTest, EngineInfoRequiredAndOptionalKeys) {
  const ipc::Value full = ipc::Codable<EngineInfo>::encode(sampleInfo());
  // Missing required keys and values of the wrong kind fail the record but leave the reply valid;
  // threads given as 8.0 is refused, so an integer field takes no double even when it holds a
  // whole number.
  const DecodeCase cases[] = {
      {"no sileroTag", without(full, "sileroTag"), false},
      {"no footprintBytes", without(full, "footprintBytes"), false},
      {"no modelName", without(full, "modelName"), false},
      {"footprintBytes as a text", without(full, "footprintBytes", ipc::Value::ofString("1")), false},
      {"provider as a number", without(full, "provider", ipc::Value::ofNumber(ipc::Number::ofInt64(1))), false},
      {"threads as a double", without(full, "threads", ipc::Value::ofDouble(8)), false},
      {"no threads", without(full, "threads"), true},
      {"no loadMs", without(full, "loadMs"), true},
      {"no manifestVerified", without(full, "manifestVerified"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row goes through the full reply path so the interface's class check runs as well as the
    // record's own decode.
    auto back = throughReply<EngineInfo>(ipc::Value::ofObject(c.archive), "warmUpWithReply:");
    ASSERT_TRUE(back.valid);
    EXPECT_EQ(back.value.has_value(), c.decodes);
  }
  // Decoding straight from the archive shows a missing threads falls back to 0 while the other
  // fields are kept.
  auto noThreads = EngineInfo::decode(ipc::KeyedDecoder(without(full, "threads")));
  ASSERT_TRUE(noThreads);
  EXPECT_EQ(noThreads->threads(), 0);
  EXPECT_EQ(noThreads->footprintBytes(), 123u);
}

TEST(EngineRecordsTest, TranscriptResultWithOnlyTextDecodesWithZeros) {
  ipc::ArchivedObject onlyText(std::string(TranscriptResult::className));
  onlyText.set("text", ipc::Value::ofString("hello"));
  auto back = TranscriptResult::decode(ipc::KeyedDecoder(onlyText));
  ASSERT_TRUE(back);
  // Every numeric field falls back to zero.
  EXPECT_EQ(*back, TranscriptResult("hello", 0, 0, 0, 0, 0, 0, 0));
  // With no text key the decode fails, so text is the only required key.
  EXPECT_FALSE(TranscriptResult::decode(ipc::KeyedDecoder(ipc::ArchivedObject(std::string(TranscriptResult::className)))));
}

TEST(EngineRecordsTest, DisallowedClassesMakeTheReplyInvalid) {
  // A TranscriptResult archive where modelName's string belongs is not accepted in a warm-up
  // reply, and the whole reply is rejected, not just the record.
  ipc::ArchivedObject withNested = without(ipc::Codable<EngineInfo>::encode(sampleInfo()), "modelName",
                                           ipc::Value::ofObject(ipc::ArchivedObject("QuorvelTranscriptResult")));
  EXPECT_FALSE(throughReply<EngineInfo>(ipc::Value::ofObject(withNested), "warmUpWithReply:").valid);
  // A TranscriptResult at the top level of a warm-up reply is rejected the same way.
  EXPECT_FALSE(throughReply<EngineInfo>(ipc::Codable<TranscriptResult>::encode(TranscriptResult("x", 0, 0, 0, 0, 0, 0, 0)),
                                        "warmUpWithReply:").valid);
  // The progress reply expects a string; a number there invalidates the reply, while a string
  // passes through unchanged.
  EXPECT_FALSE(throughReply<std::string>(ipc::Value::ofNumber(ipc::Number::ofInt64(3)), "streamProgressWithId:reply:").valid);
  auto text = throughReply<std::string>(ipc::Value::ofString("so far"), "streamProgressWithId:reply:");
  ASSERT_TRUE(text.valid && text.value);
  EXPECT_EQ(*text.value, "so far");
}

TEST(EngineContractTest, TheLongestFrameCarriesAudioAtTheCap) {
  const ipc::Interface interface = EngineXPC::makeInterface();
  // The frame bound below is derived from this data cap, so the two must change together.
  EXPECT_EQ(interface.maxDataBytes(), 115'264'000u);
  // An append at the cap under the longest id: type, serial, selector, reply flag, argument
  // count, then each value's tag, length and bytes.
  EXPECT_EQ(interface.maxFrameBytes(), 1u + 8 + 2 + 1 + 1 + (1 + 4 + 4096) + (1 + 8) + (1 + 4 + 115'264'000));
}

TEST(EngineErrorCodeTest, CodesOneToEightOnly) {
  // Runs one past each end of the valid range, so 0 and 9 must be refused and each accepted value
  // must map back to the same integer.
  for (std::int64_t v = 0; v <= 9; ++v) {
    SCOPED_TRACE(v);
    auto code = engineErrorCode(v);
    EXPECT_EQ(code.has_value(), v >= 1 && v <= 8);
    if (code) {
      EXPECT_EQ(static_cast<std::int64_t>(*code), v);
    }
  }
}

TEST(EngineErrorCodeTest, ErrorCarriesDomainCodeAndOneDescription) {
  // The domain is the service name, which lets a client tell engine errors apart by comparing with
  // EngineXPC::serviceName().
  const ipc::Error e = error(EngineErrorCode::unknownStream, "No such dictation stream.");
  EXPECT_EQ(e.domain(), EngineXPC::serviceName());
  EXPECT_EQ(e.domain(), engineErrorDomain());
  EXPECT_EQ(e.code(), 7);
  // Only the description is attached, as a single userInfo entry.
  EXPECT_EQ(e.userInfo().size(), 1u);
  EXPECT_EQ(e.localizedDescription(), "No such dictation stream.");
  // With no description the error builds its text from its domain and code.
  EXPECT_EQ(ipc::Error("d", 4).localizedDescription(), "The operation couldn't be completed. (d error 4.)");
  // The error also round-trips through its own codable, outside any reply.
  auto back = ipc::Codable<ipc::Error>::decode(ipc::Codable<ipc::Error>::encode(e));
  ASSERT_TRUE(back.valid && back.value);
  EXPECT_EQ(*back.value, e);
}

TEST(PcmSamplesTest, CopiesWholeSamplesOnly) {
  const float samples[] = {0.25f, -1.0f};
  // One spare leading byte lets the source start at offset 1, so pcmSamples cannot rely on float
  // alignment.
  std::vector<std::byte> bytes(sizeof samples + 1);
  std::memcpy(bytes.data() + 1, samples, sizeof samples);  // unaligned on purpose
  // A trailing partial sample is dropped: 6 bytes give one float from bytes 0 to 3, and the 2
  // leftover bytes are ignored.
  const std::pair<std::size_t, std::vector<float>> cases[] = {{0, {}}, {4, {0.25f}}, {6, {0.25f}}, {8, {0.25f, -1.0f}}};
  for (const auto& [size, expected] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(pcmSamples(Data::copying(std::span(bytes).subspan(1, size))), expected);
  }
  // For whole samples pcmData and pcmSamples undo each other.
  EXPECT_EQ(pcmSamples(pcmData(samples)), std::vector<float>(std::begin(samples), std::end(samples)));
  EXPECT_TRUE(pcmData({}).empty());
}

// Records what arrives and answers each call with a fixed reply.
class RecordingEngine final : public QuorvelEngineProtocol {
 public:
  void warmUpWithReply(InfoReply reply) override {
    record("warmUp");
    reply(sampleInfo(), std::nullopt);
  }
  void transcribeWithPcm(Data pcm, TranscriptReply reply) override {
    // Records the sample count rather than the byte size, so "transcribe 3" confirms three floats
    // arrived.
    record("transcribe " + std::to_string(pcmSamples(pcm).size()));
    // Answers transcribe with an error every time, so the test can check that an error reply
    // crosses the connection with its code and text.
    reply(std::nullopt, error(EngineErrorCode::invalidAudio, "Audio must be Float32 PCM."));
  }
  void beginStreamWithId(std::string id, ErrorReply reply) override {
    record("begin " + id);
    reply(std::nullopt);
  }
  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override {
    // Appends carry no reply, so the byte size is recorded to show the data arrived; three floats
    // give 12.
    record("append " + id + " " + std::to_string(offset) + " " + std::to_string(pcm.size()));
  }
  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override {
    record("finish " + id + " " + std::to_string(totalSamples));
    reply(TranscriptResult("done", 1, 2, 3, 4, 5, 6, 1), std::nullopt);
  }
  void cancelStreamWithId(std::string id) override { record("cancel " + id); }
  void streamProgressWithId(std::string id, TextReply reply) override {
    record("progress " + id);
    reply(std::string("so far"), std::nullopt);
  }

  std::vector<std::string> calls() {
    // The mutex lets the test read the list while calls may still be recorded from another thread;
    // a copy is returned so the caller keeps no lock.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string s) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST(EngineConnectionTest, AllSevenOperationsArriveIntact) {
  auto engine = std::make_shared<RecordingEngine>();
  auto listener = ipc::Listener::anonymous(EngineXPC::serviceName());
  // Exports the engine under the same interface the client uses; returning true accepts the
  // connection.
  listener->setAcceptHandler([&](ipc::Connection& c) {
    c.setExportedInterface(EngineXPC::makeInterface());
    c.setExportedObject(EngineXPC::exportedObject(engine));
    return true;
  });
  listener->resume();
  auto connection = listener->makeConnection();
  // The client needs the engine interface here, or remoteProxy returns null, as the last test
  // shows.
  connection->setRemoteObjectInterface(EngineXPC::makeInterface());
  connection->resume();
  auto failures = std::make_shared<std::atomic<int>>(0);
  // Counts transport failures; the test expects none.
  auto proxy = EngineXPC::remoteProxy(connection, [failures](const ipc::Error&) { ++*failures; });
  ASSERT_NE(proxy, nullptr);

  // Each reply fills a promise, and the futures are awaited only after all seven calls are sent,
  // so the calls go out back to back.
  std::promise<std::optional<EngineInfo>> info;
  proxy->warmUpWithReply(QuorvelEngineProtocol::InfoReply(
      [&](std::optional<EngineInfo> i, std::optional<ipc::Error>) { info.set_value(std::move(i)); }));
  std::promise<std::pair<std::int64_t, std::string>> transcribeError;
  const float pcm[] = {1, 2, 3};
  proxy->transcribeWithPcm(pcmData(pcm), QuorvelEngineProtocol::TranscriptReply(
                                             [&](std::optional<TranscriptResult>, std::optional<ipc::Error> e) {
                                               // Reads e without a check, since RecordingEngine
                                               // always answers transcribe with an error.
                                               transcribeError.set_value({e->code(), e->localizedDescription()});
                                             }));
  std::promise<bool> begun;
  proxy->beginStreamWithId("s1", QuorvelEngineProtocol::ErrorReply([&](std::optional<ipc::Error> e) { begun.set_value(!e); }));
  proxy->appendStreamWithId("s1", 16000, pcmData(pcm));
  std::promise<std::optional<TranscriptResult>> finished;
  proxy->finishStreamWithId("s1", 16003, QuorvelEngineProtocol::TranscriptReply(
                                             [&](std::optional<TranscriptResult> r, std::optional<ipc::Error>) {
                                               finished.set_value(std::move(r));
                                             }));
  // Cancel and append carry no reply, so their arrival shows only in the recorded call list.
  proxy->cancelStreamWithId("s1");
  std::promise<std::optional<std::string>> progress;
  proxy->streamProgressWithId("s1", QuorvelEngineProtocol::TextReply(
                                        [&](std::optional<std::string> t, std::optional<ipc::Error>) {
                                          progress.set_value(std::move(t));
                                        }));

  auto infoFuture = info.get_future();
  auto errorFuture = transcribeError.get_future();
  auto begunFuture = begun.get_future();
  auto finishedFuture = finished.get_future();
  auto progressFuture = progress.get_future();
  EXPECT_EQ(await(infoFuture), sampleInfo());
  EXPECT_EQ(await(errorFuture), (std::pair<std::int64_t, std::string>{5, "Audio must be Float32 PCM."}));
  EXPECT_TRUE(await(begunFuture));
  EXPECT_EQ(await(finishedFuture), TranscriptResult("done", 1, 2, 3, 4, 5, 6, 1));
  EXPECT_EQ(await(progressFuture), std::optional<std::string>("so far"));
  // The recorded order must match the send order, the reply-less append and cancel included.
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"warmUp", "transcribe 3", "begin s1", "append s1 16000 12",
                                                       "finish s1 16003", "cancel s1", "progress s1"}));
  EXPECT_EQ(failures->load(), 0);
  connection->invalidate();
}

TEST(EngineConnectionTest, NoProxyWithoutTheEngineInterface) {
  // A connector that fails is enough, since only the proxy lookup is exercised.
  auto connection = ipc::Connection::forService("x", [](const std::string&) -> Result<UniqueFd> {
    return Status(StatusCode::unavailable, "unused");
  });
  // With no remote interface set, or one under another protocol name, no proxy is made.
  EXPECT_EQ(EngineXPC::remoteProxy(connection, {}), nullptr);
  connection->setRemoteObjectInterface(ipc::Interface("OtherProtocol"));
  EXPECT_EQ(EngineXPC::remoteProxy(connection, {}), nullptr);
}

}  // namespace
}  // namespace quorvel
