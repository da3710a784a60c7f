#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/pulse_event.h"
#include "platform/audio/pulse_source_info.h"
#include "platform/audio/pulse_status.h"

namespace quorvel {

class PulsePlaybackStream;
class PulseRecordStream;

// One connection to the sound server (PulseAudio, or PipeWire's server for it): one context on
// a threaded main loop of its own, the app's only client of the server (microphone, cues and
// the microphone check). It connects in the background, its maker never waiting for it, tells
// its owner each time it is up (`reconnected`, the first time too) and, when the server goes,
// tries again every `retrySeconds`. Queries are synchronous with a time limit (one made while a
// connection is under way waits for it within that limit), but for the one asked without
// waiting; streams start in the background; calls may come from any thread but the loop's, and
// events reach the owner only through `poster`, never on the loop.
class PulseConnection {
 public:
  // Runs a function later on the owner's thread; called from the loop's thread.
  using Poster = std::function<void(std::function<void()>)>;
  using EventHandler = std::function<void(const PulseEvent&)>;

  struct Options {
    std::string server;  // empty: the user's default server
    std::string clientName = "Quorvel";
    double timeoutSeconds = 5;  // per call, and for the first connection
    double retrySeconds = 1;
  };

  // Returns at once, the first connection under way on the loop; a server that is not there
  // leaves the connection retrying in the background (calls fail meanwhile).
  PulseConnection(Options options, Poster poster, EventHandler events);
  // Owner's thread. No event is delivered once it has returned.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  bool isConnected() const;

  // Every source the server has, in its order.
  PulseStatus sources(std::vector<PulseSourceInfo>& out);
  // The source with `index`; PA_ERR_NOENTITY when there is none.
  PulseStatus source(std::uint32_t index, PulseSourceInfo& out);
  // The server's default source name; none when it has none.
  PulseStatus defaultSourceName(std::optional<std::string>& out);
  // The same answer without a question to the server: what the connection read when it
  // connected (before it told the owner so) and has kept since from the server's change
  // events. Never waits for the server.
  PulseStatus knownDefaultSourceName(std::optional<std::string>& out) const;
  // Asks the server for its default source name and returns at once. `answered` gets what
  // `defaultSourceName` would have returned, exactly once, on the owner's thread through the
  // poster (never inside this call): once the server answers, the connection under way or the
  // server fails, or the time limit passes. Never runs once the connection is gone.
  using SourceNameAnswer = std::function<void(const PulseStatus& status, const std::optional<std::string>& name)>;
  void askDefaultSourceName(SourceNameAnswer answered);

  // Records from `source` as 32-bit float mono at `rate` (the source's own rate, so the server
  // only mixes channels down). Returns at once: the stream connects in the background and
  // records from the moment the server has it. `samples` and `failure` run on the loop's
  // thread, under its lock: they must be quick and must not call this connection. `ended`
  // runs on the owner's thread (never after the stream object is gone). The stream stays on
  // `source` and ends when it goes: a move by the server would drop audio at the switch, so
  // the owner decides what takes over.
  struct RecordSink {
    // Valid only during the call.
    std::function<void(std::span<const float>)> samples;
    // A hole or overflow, or the stream failed (the device went): a libpulse error code.
    std::function<void(int code)> failure;
    // The stream stopped for good: it could not start within the time limit (`started` false),
    // or it failed later, its server or its last source gone. At most once.
    std::function<void(const PulseStatus& status, bool started)> ended;
  };
  // Fails at once only when nothing can be asked of the server (no connection, a bad format).
  PulseStatus record(const std::string& source, std::uint32_t rate, RecordSink sink,
                     std::unique_ptr<PulseRecordStream>& out);

  // A sound to play on the default output: `samples`, 32-bit float mono at `rate`, in a stream
  // named `name` in the "event" role. Nothing reaches the server before its first play. Null
  // only when the format is bad or the connection has no loop.
  std::unique_ptr<PulsePlaybackStream> playback(std::string name, std::uint32_t rate, std::vector<float> samples);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A running record stream; disconnected when it goes. Must not outlive its connection.
class PulseRecordStream {
 public:
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  std::uint32_t rate() const;

  struct Impl;
  explicit PulseRecordStream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// A sound kept for playing again: each play starts it from the beginning, and its stream stays
// between plays, paused once played out so that no silence keeps the device busy. A play while
// the connection is being made, or made again after the server went, plays once it is up; when
// that attempt fails, the play is dropped, as it is without a server. Never blocks on the
// server. Calls from any thread but the loop's; must not outlive its connection.
class PulsePlaybackStream {
 public:
  ~PulsePlaybackStream();
  PulsePlaybackStream(const PulsePlaybackStream&) = delete;
  PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

  // Every sample times `gain` (0 to 1): the cue never changes a volume the user set.
  void play(float gain);
  void stop();

  struct Impl;
  explicit PulsePlaybackStream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
