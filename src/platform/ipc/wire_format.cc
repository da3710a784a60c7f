/*
 * Encodes and decodes the connection's frames: a little-endian length prefix, a type byte and a
 * serial, then a hello, call or reply body. FrameEncoder builds an OutgoingFrame as runs of its
 * own byte buffer interleaved with whole Data pieces, which segments() hands out in order. On the
 * read side, frameLength bounds a prefix, parseFrame splits head from body, and BodyReader with
 * ValueReader decode the body with every read bounds-checked. Calls are checked against the
 * exported interface's selectors, replies against the selector's declared reply classes.
 */
#include "platform/ipc/wire_format.h"

#include <algorithm>
#include <bit>
#include <optional>

#include <fmt/format.h>

#include "platform/ipc/utf8.h"

namespace quorvel::ipc {

namespace {

// Every decoding failure in this file goes through here, so callers see dataLoss for any malformed
// input.
Status malformed(std::string_view what) { return Status(StatusCode::dataLoss, std::string(what)); }

}  // namespace

class FrameEncoder {
 public:
  // The zero length is a placeholder that finish() overwrites once the total size is known; type
  // and serial follow it.
  FrameEncoder(FrameType type, std::uint64_t serial) {
    putU32(0);  // length, patched in finish()
    putU8(static_cast<std::uint8_t>(type));
    putU64(serial);
  }

  void putU8(std::uint8_t v) { frame_.bytes_.push_back(static_cast<std::byte>(v)); }
  void putU16(std::uint16_t v) { putLittleEndian(v, 2); }
  void putU32(std::uint32_t v) { putLittleEndian(v, 4); }
  void putU64(std::uint64_t v) { putLittleEndian(v, 8); }
  void putBytes(std::string_view s) {
    putU32(static_cast<std::uint32_t>(s.size()));
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    frame_.bytes_.insert(frame_.bytes_.end(), p, p + s.size());
  }
  // The 32-bit length goes into the current run; the data's bytes never enter bytes_ but become
  // their own piece after the run is closed, so they keep their place in order. Empty data adds no
  // piece.
  void putData(const Data& data) {
    putU32(static_cast<std::uint32_t>(data.size()));
    if (data.empty()) return;
    closeRun();
    frame_.pieces_.emplace_back(data);
    frame_.size_ += data.size();
  }

  // Each value is its tag byte and a tag-specific payload; int64 is written as its
  // two's-complement bits and float64 as its IEEE bit pattern, which the reader turns back with
  // the matching casts.
  void putValue(const Value& v) {
    putU8(static_cast<std::uint8_t>(v.tag()));
    switch (v.tag()) {
      case Value::Tag::null: break;
      case Value::Tag::boolean: putU8(*v.asBool() ? 1 : 0); break;
      case Value::Tag::int64: putU64(static_cast<std::uint64_t>(*v.asInt64())); break;
      case Value::Tag::uint64: putU64(*v.asUInt64()); break;
      case Value::Tag::float64: putU64(std::bit_cast<std::uint64_t>(*v.asDouble())); break;
      case Value::Tag::string: putBytes(*v.asString()); break;
      case Value::Tag::data: putData(*v.asData()); break;
      case Value::Tag::number:
        putU8(static_cast<std::uint8_t>(v.asNumber()->kind()));
        putU64(v.asNumber()->bits());
        break;
      // An object is its class name, an entry count, then each key and value in stored order,
      // recursing for nested values.
      case Value::Tag::object: {
        const ArchivedObject& object = *v.asObject();
        putBytes(object.className());
        putU32(static_cast<std::uint32_t>(object.entries().size()));
        for (const auto& [key, value] : object.entries()) {
          putBytes(key);
          putValue(value);
        }
        break;
      }
    }
  }

  // Rvalue-qualified because it moves frame_ out; the encoder is spent afterwards.
  OutgoingFrame finish() && {
    closeRun();
    // size_ counts every byte of every piece, the 4-byte prefix included, so the prefix is
    // subtracted: a reply with no arguments has 4 + 1 + 8 + 1 = 14 bytes and a length of 10.
    const std::size_t length = frame_.size_ - kFrameLengthBytes;
    for (int i = 0; i < 4; ++i) frame_.bytes_[i] = static_cast<std::byte>((length >> (8 * i)) & 0xFF);
    return std::move(frame_);
  }

 private:
  void putLittleEndian(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) frame_.bytes_.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
  }
  // Runs are kept as indices, not pointers, because bytes_ can reallocate as it grows; segments()
  // turns them into spans only when called. An empty run is not recorded.
  void closeRun() {
    if (frame_.bytes_.size() > runBegin_) {
      frame_.pieces_.emplace_back(OutgoingFrame::Run{runBegin_, frame_.bytes_.size()});
      frame_.size_ += frame_.bytes_.size() - runBegin_;
      runBegin_ = frame_.bytes_.size();
    }
  }

  OutgoingFrame frame_;
  std::size_t runBegin_ = 0;
};

// The spans point into this frame's bytes_ and its Data pieces, so they are usable only while the
// frame lives unchanged.
std::vector<std::span<const std::byte>> OutgoingFrame::segments() const {
  std::vector<std::span<const std::byte>> out;
  out.reserve(pieces_.size());
  for (const auto& piece : pieces_) {
    if (const auto* run = std::get_if<Run>(&piece)) {
      out.emplace_back(bytes_.data() + run->begin, run->end - run->begin);
    } else {
      out.push_back(std::get<Data>(piece).bytes());
    }
  }
  return out;
}

OutgoingFrame encodeHello(const Hello& hello) {
  // A hello always carries serial 0; the challenge goes out as a length-prefixed byte string, as
  // decodeHello reads it.
  FrameEncoder e(FrameType::hello, 0);
  e.putBytes(hello.protocolName);
  e.putU32(hello.version);
  e.putBytes(std::string_view(reinterpret_cast<const char*>(hello.challenge.data()), hello.challenge.size()));
  return std::move(e).finish();
}

OutgoingFrame encodeCall(std::uint64_t serial, const CallMessage& call) {
  FrameEncoder e(FrameType::call, serial);
  e.putU16(call.selector);
  e.putU8(call.expectsReply ? 1 : 0);
  e.putU8(static_cast<std::uint8_t>(call.arguments.size()));
  for (const auto& v : call.arguments) e.putValue(v);
  return std::move(e).finish();
}

OutgoingFrame encodeReply(std::uint64_t serial, const std::vector<Value>& arguments) {
  FrameEncoder e(FrameType::reply, serial);
  e.putU8(static_cast<std::uint8_t>(arguments.size()));
  for (const auto& v : arguments) e.putValue(v);
  return std::move(e).finish();
}

namespace {

// Bounds-checked reading of one body. Every failure is a malformed frame.
class BodyReader {
 public:
  // owner_ is a reference, so the Data passed in must outlive the reader.
  explicit BodyReader(const Data& body) : owner_(body), body_(body.bytes()) {}

  std::size_t remaining() const { return body_.size() - pos_; }

  // Fails without moving pos_ when fewer than n bytes remain; otherwise least significant byte
  // first, e.g. bytes 0x34 0x12 with n 2 give 0x1234.
  std::optional<std::uint64_t> littleEndian(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(body_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  std::optional<std::uint8_t> u8() {
    auto v = littleEndian(1);
    return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
  }
  // A 32-bit length, then that many bytes; a length over maxBytes or over what remains fails. The
  // length's four bytes stay consumed on failure, and every caller then gives up on the body.
  std::optional<std::span<const std::byte>> bytes(std::size_t maxBytes) {
    auto n = littleEndian(4);
    if (!n || *n > maxBytes || *n > remaining()) return std::nullopt;
    auto out = body_.subspan(pos_, *n);
    pos_ += *n;
    return out;
  }
  // Data of at most `maxBytes`, sharing the body's storage.
  std::optional<Data> data(std::size_t maxBytes) {
    auto b = bytes(maxBytes);
    if (!b) return std::nullopt;
    // The offset is recovered from where the span starts inside body_, so the slice covers exactly
    // the bytes just read.
    return owner_.slice(static_cast<std::size_t>(b->data() - body_.data()), b->size());
  }
  // UTF-8 text of at most `maxBytes`.
  std::optional<std::string> text(std::size_t maxBytes) {
    auto b = bytes(maxBytes);
    if (!b) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(b->data()), b->size());
    // Text that is not well-formed UTF-8 fails like a truncated one, so no decoded string holds
    // invalid UTF-8.
    if (!isValidUtf8(s)) return std::nullopt;
    return s;
  }

 private:
  const Data& owner_;
  std::span<const std::byte> body_;
  std::size_t pos_ = 0;
};

// Reads values; objects are accepted only under a reply argument's class policy, and every
// class (object, text, data, number) is checked against it before anything of it is built.
class ValueReader {
 public:
  ValueReader(BodyReader& in, const ReplyArgument* policy, std::size_t maxDataBytes)
      : in_(in), policy_(policy), maxDataBytes_(maxDataBytes) {}

  // The value count belongs to the reader: decodeCall uses one reader for all arguments,
  // decodeReply a new one for each reply argument.
  Result<Value> read(int depth) {
    if (++values_ > kMaxArchiveValues) return malformed("too many values");
    auto tag = in_.u8();
    if (!tag) return malformed("truncated value");
    // Each class-bearing tag is checked against the policy before its payload is read, so a
    // refused class fails before anything is built.
    switch (static_cast<Value::Tag>(*tag)) {
      case Value::Tag::null: return Value();
      case Value::Tag::boolean: {
        auto b = in_.u8();
        if (!b || *b > 1) return malformed("bad boolean");
        return Value::ofBool(*b == 1);
      }
      case Value::Tag::int64: {
        auto v = in_.littleEndian(8);
        if (!v) return malformed("truncated integer");
        return Value::ofInt64(static_cast<std::int64_t>(*v));
      }
      case Value::Tag::uint64: {
        auto v = in_.littleEndian(8);
        if (!v) return malformed("truncated integer");
        return Value::ofUInt64(*v);
      }
      case Value::Tag::float64: {
        auto v = in_.littleEndian(8);
        if (!v) return malformed("truncated double");
        return Value::ofDouble(std::bit_cast<double>(*v));
      }
      case Value::Tag::string: {
        QUORVEL_RETURN_IF_ERROR(checkClass(kStringClass));
        // A string is bounded only by what remains of the body.
        auto s = in_.text(in_.remaining());
        if (!s) return malformed("bad text");
        return Value::ofString(std::move(*s));
      }
      case Value::Tag::data: {
        QUORVEL_RETURN_IF_ERROR(checkClass(kDataClass));
        auto d = in_.data(maxDataBytes_);
        if (!d) return malformed("data too long or truncated");
        return Value::ofData(std::move(*d));
      }
      case Value::Tag::number: {
        QUORVEL_RETURN_IF_ERROR(checkClass(kNumberClass));
        auto kind = in_.u8();
        auto bits = in_.littleEndian(8);
        // Kind and bits are both read before the check; kinds above 3 are refused, and fromBits
        // can still reject the pair.
        if (!kind || !bits || *kind > 3) return malformed("bad number");
        auto n = Number::fromBits(static_cast<Number::Kind>(*kind), *bits);
        if (!n) return malformed("bad number");
        return Value::ofNumber(*n);
      }
      // Depth grows only on entering an object: a top-level object read at depth 0 is checked at
      // depth 1, and its entries are read at that depth.
      case Value::Tag::object: return readObject(depth + 1);
    }
    return malformed(fmt::format("unknown tag {}", *tag));
  }

 private:
  // With no policy every class is refused, so such a reader accepts only null, booleans, integers
  // and doubles.
  Status checkClass(std::string_view className) const {
    if (policy_ == nullptr || !policy_->allows(className)) {
      return malformed(fmt::format("class {} not allowed", className));
    }
    return Status::ok();
  }

  Result<Value> readObject(int depth) {
    if (depth > kMaxNesting) return malformed("nested too deep");
    auto name = in_.text(kMaxNameBytes);
    if (!name) return malformed("bad class name");
    // Texts, data and numbers have tags of their own; an object never claims their classes.
    if (*name == kStringClass || *name == kDataClass || *name == kNumberClass) {
      return malformed(fmt::format("object claims the class {}", *name));
    }
    QUORVEL_RETURN_IF_ERROR(checkClass(*name));
    auto count = in_.littleEndian(4);
    // The count is checked before the loop, so a huge claimed count fails at once; the entries
    // also count against kMaxArchiveValues through read.
    if (!count || *count > kMaxObjectEntries) return malformed("bad entry count");
    ArchivedObject object(std::move(*name));
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto key = in_.text(kMaxNameBytes);
      if (!key) return malformed("bad key");
      // A repeated key is refused rather than left to set(), which would overwrite the earlier
      // value.
      if (object.find(*key) != nullptr) return malformed("duplicate key");
      QUORVEL_ASSIGN_OR_RETURN(Value value, read(depth));
      object.set(std::move(*key), std::move(value));
    }
    return Value::ofObject(std::move(object));
  }

  BodyReader& in_;
  const ReplyArgument* policy_;
  const std::size_t maxDataBytes_;
  std::size_t values_ = 0;
};

// An identifier is a string of at most kMaxNameBytes; the other kinds check the tag only.
bool fitsKind(const Value& v, ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::identifier: return v.asString() != nullptr && v.asString()->size() <= kMaxNameBytes;
    case ArgumentKind::int64: return v.asInt64() != nullptr;
    case ArgumentKind::data: return v.asData() != nullptr;
  }
  return false;
}

// The call arguments' texts and data need a policy that allows exactly those classes.
const ReplyArgument& callArgumentPolicy() {
  static const ReplyArgument policy{std::string(kStringClass), {std::string(kDataClass)}};
  return policy;
}

}  // namespace

// Little-endian like every number in a frame; the lower bound leaves room for type and serial, the
// upper one is the caller's limit.
Result<std::size_t> frameLength(std::span<const std::byte, kFrameLengthBytes> prefix, std::size_t maxFrameBytes) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFrameLengthBytes; ++i) n |= static_cast<std::size_t>(prefix[i]) << (8 * i);
  if (n < kFrameHeadBytes || n > maxFrameBytes) return malformed(fmt::format("frame length {} out of bounds", n));
  return n;
}

Result<FrameHead> parseFrame(const Data& frame) {
  // The frame here starts at the type byte, after the length prefix; the two reads below rely on
  // this size check.
  if (frame.size() < kFrameHeadBytes) return malformed("frame too short");
  BodyReader in(frame);
  const auto type = *in.u8();
  const auto serial = *in.littleEndian(8);
  if (type < 1 || type > 3) return malformed(fmt::format("unknown frame type {}", type));
  // The body is the rest of `frame` after type and serial, taken as a slice of it.
  return FrameHead{static_cast<FrameType>(type), serial, frame.slice(kFrameHeadBytes, frame.size() - kFrameHeadBytes)};
}

Result<Hello> decodeHello(const Data& body) {
  BodyReader in(body);
  auto name = in.text(kMaxNameBytes);
  auto version = in.littleEndian(4);
  auto challenge = in.bytes(kChallengeBytes);
  // All three fields are read before one check: bytes() refuses a challenge longer than
  // kChallengeBytes, the size test a shorter one, and nothing may follow it.
  if (!name || !version || !challenge || challenge->size() != kChallengeBytes || in.remaining() != 0) {
    return malformed("bad hello");
  }
  Hello hello{std::move(*name), static_cast<std::uint32_t>(*version), {}};
  std::copy(challenge->begin(), challenge->end(), hello.challenge.begin());
  return hello;
}

// Checks a call from its leading bytes alone, starting at the type byte, before its body is
// decoded: serial at offset 1, then selector, reply flag and argument count right after the frame
// head.
Result<CallHead> decodeCallHead(std::span<const std::byte> head, const Interface& exported) {
  if (head.size() < kCallHeadBytes || static_cast<FrameType>(head[0]) != FrameType::call) return malformed("bad call");
  const auto number = [&head](std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(head[at + i]) << (8 * i);
    return v;
  };
  const auto selector = static_cast<std::uint16_t>(number(kFrameHeadBytes, 2));
  const auto expectsReply = number(kFrameHeadBytes + 2, 1);
  const Selector* s = exported.selector(selector);
  if (s == nullptr) return malformed(fmt::format("unknown selector {}", selector));
  // The flag must be 0 or 1 and agree with the selector, and the count must equal the selector's:
  // a one-way selector with two arguments rejects flag 1 or count 3.
  if (expectsReply > 1 || s->expectsReply() != (expectsReply == 1) || s->arguments.size() != number(kFrameHeadBytes + 3, 1)) {
    return malformed(fmt::format("call of {} does not match its signature", s->name));
  }
  return CallHead{number(1, 8), selector, expectsReply == 1};
}

Result<CallMessage> decodeCall(const Data& body, const Interface& exported) {
  BodyReader in(body);
  auto selector = in.littleEndian(2);
  auto expectsReply = in.u8();
  auto count = in.u8();
  if (!selector || !expectsReply || !count || *expectsReply > 1) return malformed("bad call");
  const Selector* s = exported.selector(*selector);
  if (s == nullptr) return malformed(fmt::format("unknown selector {}", *selector));
  if (s->expectsReply() != (*expectsReply == 1) || s->arguments.size() != *count) {
    return malformed(fmt::format("call of {} does not match its signature", s->name));
  }
  CallMessage call{static_cast<std::uint16_t>(*selector), *expectsReply == 1, {}};
  // One reader for every argument, so they share its value count; its policy is the fixed call
  // policy and the data limit is the interface's.
  ValueReader values(in, &callArgumentPolicy(), exported.maxDataBytes());
  for (ArgumentKind kind : s->arguments) {
    QUORVEL_ASSIGN_OR_RETURN(Value v, values.read(0));
    // The tag must fit the declared kind: an int64 argument sent as a string fails here even
    // though the string decoded.
    if (!fitsKind(v, kind)) return malformed(fmt::format("wrong argument type for {}", s->name));
    call.arguments.push_back(std::move(v));
  }
  if (in.remaining() != 0) return malformed("trailing bytes after call");
  return call;
}

Result<std::vector<Value>> decodeReply(const Data& body, const Selector& selector, std::size_t maxDataBytes) {
  // A selector without a reply list is one-way, so any reply frame for it is malformed.
  if (!selector.reply) return malformed("reply to a one-way message");
  BodyReader in(body);
  auto count = in.u8();
  if (!count || *count != selector.reply->size()) return malformed("reply has the wrong arity");
  std::vector<Value> out;
  for (const ReplyArgument& argument : *selector.reply) {
    ValueReader values(in, &argument, maxDataBytes);
    QUORVEL_ASSIGN_OR_RETURN(Value v, values.read(0));
    // Null fits any slot; otherwise the class must be exactly the declared one, so a plain int64
    // (empty class name) in an NSString slot fails.
    if (!v.isNull() && v.className() != argument.declaredClass) {
      return malformed(fmt::format("reply value of class {} where {} is due", v.className(), argument.declaredClass));
    }
    out.push_back(std::move(v));
  }
  if (in.remaining() != 0) return malformed("trailing bytes after reply");
  return out;
}

}  // namespace quorvel::ipc
