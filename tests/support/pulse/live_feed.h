#pragma once

#include <chrono>
#include <string>
#include <vector>

struct pa_simple;

namespace quorvel::test {

// Plays into a sink of a sound server on request, timed: samples asked for "in 100 ms" reach
// the sink 100 ms later, the server's own playback latency taken off. Each request goes to the
// server whole, so a busy test thread cannot tear a gap into it. Mono float32 at 48 kHz.
class LiveFeed {
 public:
  // Throws std::runtime_error when the server refuses the stream.
  LiveFeed(const std::string& server, const std::string& sink);
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // `samples` begin to play `seconds` from now (at once when that is sooner than the server
  // can). At most 10 s at a time.
  void playAfter(double seconds, const std::vector<float>& samples);
  // True once what was asked for has played, by the server's own account of its latency.
  bool idle() const;

 private:
  pa_simple* simple_;  // owned
  std::chrono::steady_clock::time_point playedBy_;
};

}  // namespace quorvel::test
