/*
 * Tests the frame codec by encoding calls, replies and hellos, flattening the outgoing segments
 * and decoding them again, checking both round trips and refusals. The helpers strip the length
 * prefix and head so that decoders see only the body. replySelector builds a one-reply selector
 * whose declared class is Record and whose allowed classes vary per case. The test interface
 * supplies the data bound and frame limit that several tests check against.
 */
#include "platform/ipc/wire_format.h"

#include <gtest/gtest.h>

#include "test_service.h"

namespace quorvel::ipc {
namespace {

// Joins the segments into one buffer and checks the total against the frame's declared size, so a
// segment left out or counted twice fails here.
std::vector<std::byte> flatten(const OutgoingFrame& frame) {
  std::vector<std::byte> out;
  for (auto s : frame.segments()) out.insert(out.end(), s.begin(), s.end());
  EXPECT_EQ(out.size(), frame.size());
  return out;
}

// The body of a frame as the reader sees it (after the length prefix and head).
std::vector<std::byte> bodyOf(const OutgoingFrame& frame) {
  auto bytes = flatten(frame);
  // Skips kFrameLengthBytes and then kFrameHeadBytes; the decoders below take only what follows.
  return {bytes.begin() + kFrameLengthBytes + kFrameHeadBytes, bytes.end()};
}

// Wraps a string leaf in depth Record objects, each holding the previous value under inner;
// nested(2) is Record{inner: Record{inner: "leaf"}}.
Value nested(int depth) {
  Value v = Value::ofString("leaf");
  for (int i = 0; i < depth; ++i) {
    ArchivedObject o("Record");
    o.set("inner", v);
    v = Value::ofObject(std::move(o));
  }
  return v;
}

Selector replySelector(std::vector<std::string> allowed) {
  return Selector{"r:", {}, std::vector<ReplyArgument>{ReplyArgument{"Record", std::move(allowed)}}};
}

TEST(WireFormatTest, FramesCarryTheirLengthTypeAndSerial) {
  // Each byte of the serial is distinct, so a byte swapped or dropped on the way shows up as a
  // mismatched serial.
  auto bytes = flatten(encodeCall(0x0102030405060708ull, CallMessage{3, true, {}}));
  // frameLength reads the four-byte prefix and returns the length of what follows it, which is the
  // whole frame less those four bytes.
  auto length = frameLength(std::span<const std::byte, 4>(bytes.data(), 4), bytes.size());
  ASSERT_TRUE(length.isOk());
  EXPECT_EQ(*length, bytes.size() - 4);
  auto head = parseFrame(Data::copying(std::span(bytes).subspan(4)));
  ASSERT_TRUE(head.isOk());
  EXPECT_EQ(head->type, FrameType::call);
  EXPECT_EQ(head->serial, 0x0102030405060708ull);
}

TEST(WireFormatTest, DataIsReferencedNotCopiedAndReadBackIntact) {
  std::vector<std::byte> pcm(4096, std::byte{7});
  const Data payload = Data::copying(pcm);
  auto frame = encodeCall(1, CallMessage{test::kEchoData, true, {Value::ofData(payload)}});
  bool referenced = false;
  // Some outgoing segment must point at the payload's own bytes, which shows the encoder
  // referenced the buffer instead of copying it.
  for (auto s : frame.segments()) referenced = referenced || s.data() == payload.data();
  EXPECT_TRUE(referenced);
  auto call = decodeCall(Data::copying(bodyOf(frame)), test::makeTestInterface());
  ASSERT_TRUE(call.isOk()) << call.status().toString();
  auto back = call->arguments[0].asData()->bytes();
  EXPECT_EQ(std::vector<std::byte>(back.begin(), back.end()), pcm);
}

TEST(WireFormatTest, ReplyValuesRoundTrip) {
  ArchivedObject record("Record");
  record.set("text", Value::ofString(""));
  // Covers the edges of each kind: the largest uint64 as a number object, a double near the bottom
  // of its range, the top bit of a uint64, an empty string and a null.
  record.set("big", Value::ofNumber(Number::ofUInt64(~0ull)));
  record.set("neg", Value::ofDouble(-1e308));
  record.set("flag", Value::ofBool(true));
  record.set("count", Value::ofInt64(-5));
  record.set("u", Value::ofUInt64(1ull << 63));
  record.set("none", Value());
  auto frame = encodeReply(9, {Value::ofObject(record)});
  // Besides primitives, the record nests only a string and a number object, so allowing NSString
  // and NSNumber is enough for it to decode.
  auto values = decodeReply(Data::copying(bodyOf(frame)), replySelector({"NSString", "NSNumber"}), test::kTestMaxDataBytes);
  ASSERT_TRUE(values.isOk()) << values.status().toString();
  const ArchivedObject* back = (*values)[0].asObject();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->find("text")->asString(), "");
  EXPECT_EQ(back->find("big")->asNumber()->uint64Value(), ~0ull);
  EXPECT_EQ(*back->find("neg")->asDouble(), -1e308);
  EXPECT_TRUE(*back->find("flag")->asBool());
  EXPECT_EQ(*back->find("count")->asInt64(), -5);
  EXPECT_EQ(*back->find("u")->asUInt64(), 1ull << 63);
  EXPECT_TRUE(back->find("none")->isNull());
}

struct ReplyCase {
  const char* name;
  Value value;
  std::vector<std::string> allowed;
  bool accepted;
};

TEST(WireFormatTest, ReplyClassesAreCheckedAtEveryDepth) {
  ArchivedObject withData("Record");
  withData.set("blob", Value::ofData(Data::copying(std::vector<std::byte>(3))));
  ArchivedObject withForeign("Record");
  withForeign.set("x", Value::ofObject(ArchivedObject("Foreign")));
  // Each value is checked against a selector declaring Record. The declared class and null pass
  // without being listed. Other classes and primitives at the top are refused even when listed.
  // Nested classes must be listed, and nesting is refused between eight and nine Record levels.
  const ReplyCase cases[] = {
      {"null", Value(), {}, true},
      {"declared class", Value::ofObject(ArchivedObject("Record")), {}, true},
      {"other top-level class", Value::ofObject(ArchivedObject("Foreign")), {"Foreign"}, false},
      {"allowed class at the top", Value::ofString("x"), {"NSString"}, false},
      {"primitive at the top", Value::ofInt64(1), {}, false},
      {"nested data not allowed", Value::ofObject(withData), {"NSString"}, false},
      {"nested data allowed", Value::ofObject(withData), {"NSData"}, true},
      {"nested foreign object", Value::ofObject(withForeign), {"NSString"}, false},
      {"eight deep", nested(8), {"NSString"}, true},
      {"nine deep", nested(9), {"NSString"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto values = decodeReply(Data::copying(bodyOf(encodeReply(1, {c.value}))), replySelector(c.allowed), test::kTestMaxDataBytes);
    EXPECT_EQ(values.isOk(), c.accepted) << values.status().toString();
  }
}

TEST(WireFormatTest, MalformedBodiesAreRefused) {
  const Selector selector = replySelector({"NSString"});
  // Names and keys of 4097 bytes lie one byte past 4 KiB.
  ArchivedObject longName(std::string(4097, 'R'));
  ArchivedObject longKey("Record");
  longKey.set(std::string(4097, 'k'), Value());
  ArchivedObject claimsText("NSString");
  auto good = bodyOf(encodeReply(1, {Value::ofObject(ArchivedObject("Record"))}));
  auto truncated = good;
  truncated.pop_back();
  auto trailing = good;
  trailing.push_back(std::byte{0});
  auto badTag = good;
  // Writes 42 over the second body byte, which this case expects the decoder to read as a tag it
  // does not know.
  badTag[1] = std::byte{42};
  const std::pair<const char*, std::vector<std::byte>> cases[] = {
      {"empty", {}},
      {"wrong arity", bodyOf(encodeReply(1, {Value(), Value()}))},
      {"class name over 4 KiB", bodyOf(encodeReply(1, {Value::ofObject(longName)}))},
      {"key over 4 KiB", bodyOf(encodeReply(1, {Value::ofObject(longKey)}))},
      {"object claiming NSString", bodyOf(encodeReply(1, {Value::ofObject(claimsText)}))},
      {"truncated", truncated},
      {"trailing byte", trailing},
      {"unknown tag", badTag},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeReply(Data::copying(body), selector, test::kTestMaxDataBytes).isOk());
  }
  // The unaltered body decodes, so each refusal above comes from its one change and not from the
  // base body.
  EXPECT_TRUE(decodeReply(Data::copying(good), selector, test::kTestMaxDataBytes).isOk());
}

TEST(WireFormatTest, FrameLengthsOutsideTheLimitsAreRefused) {
  const std::size_t limit = test::makeTestInterface().maxFrameBytes();
  // echoData:reply: with its data at the bound is the longest call.
  EXPECT_EQ(limit, kFrameHeadBytes + 4 + 1 + 4 + test::kTestMaxDataBytes);
  // Builds the four-byte prefix for n least significant byte first and checks it against the
  // interface's limit.
  auto lengthOf = [limit](std::size_t n) {
    std::array<std::byte, 4> prefix{};
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<std::byte>((n >> (8 * i)) & 0xFF);
    return frameLength(prefix, limit);
  };
  // Lengths of 8 and below are refused and 9 is accepted, so a frame must carry at least nine
  // bytes after its prefix.
  EXPECT_FALSE(lengthOf(8).isOk());
  EXPECT_TRUE(lengthOf(9).isOk());
  EXPECT_TRUE(lengthOf(limit).isOk());
  EXPECT_FALSE(lengthOf(limit + 1).isOk());
}

TEST(WireFormatTest, DataOverTheInterfacesBoundIsRefusedAndNotCopied) {
  const Interface interface = test::makeTestInterface();
  auto call = [&](std::size_t bytes) {
    return decodeCall(
        Data::copying(bodyOf(encodeCall(1, CallMessage{test::kEchoData, true,
                                                        {Value::ofData(Data::copying(std::vector<std::byte>(bytes)))}}))),
        interface);
  };
  // A payload of exactly kTestMaxDataBytes (1 MiB) decodes; one byte more is refused.
  EXPECT_TRUE(call(test::kTestMaxDataBytes).isOk());
  EXPECT_FALSE(call(test::kTestMaxDataBytes + 1).isOk());
  // What decodes shares the received frame.
  const Data body = Data::copying(
      bodyOf(encodeCall(1, CallMessage{test::kEchoData, true, {Value::ofData(Data::copying(std::vector<std::byte>(64)))}})));
  auto decoded = decodeCall(body, interface);
  ASSERT_TRUE(decoded.isOk());
  const Data& payload = *decoded->arguments[0].asData();
  // The decoded payload must lie wholly inside the body buffer, which shows decoding points into
  // the received frame.
  EXPECT_GE(payload.data(), body.data());
  EXPECT_LE(payload.data() + payload.size(), body.data() + body.size());
}

TEST(WireFormatTest, HelloNamesItsProtocolAndCarriesItsChallenge) {
  Challenge challenge{};
  // Filling with i * 7 makes neighbouring bytes differ, so a shifted copy of the challenge would
  // not compare equal.
  for (std::size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<std::byte>(i * 7);
  auto hello = decodeHello(Data::copying(bodyOf(encodeHello(Hello{"QuorvelEngineProtocol", 2, challenge}))));
  ASSERT_TRUE(hello.isOk());
  EXPECT_EQ(hello->protocolName, "QuorvelEngineProtocol");
  EXPECT_EQ(hello->version, 2u);
  EXPECT_EQ(hello->challenge, challenge);
  // A hello of the first wire version, without a challenge, is refused.
  auto old = bodyOf(encodeHello(Hello{"QuorvelEngineProtocol", 2, challenge}));
  // Cutting four bytes plus the challenge from the end leaves a hello as the first wire version
  // sent it.
  old.resize(old.size() - 4 - kChallengeBytes);
  EXPECT_FALSE(decodeHello(Data::copying(old)).isOk());
  auto shortChallenge = bodyOf(encodeHello(Hello{"QuorvelEngineProtocol", 2, challenge}));
  shortChallenge.pop_back();
  // Drops one challenge byte and writes kChallengeBytes - 1 four bytes before where the challenge
  // began, giving a hello whose challenge is one byte short, which must also be refused.
  shortChallenge[shortChallenge.size() - kChallengeBytes - 3] = std::byte{kChallengeBytes - 1};
  EXPECT_FALSE(decodeHello(Data::copying(shortChallenge)).isOk());
}

}  // namespace
}  // namespace quorvel::ipc
