/*
 * Keeps one blocking playback stream open for the object's life. playAfter pads each request with
 * silence for the wanted delay less the stream's reported latency and writes it in one call, then
 * records when all of it should have played; idle compares the clock with that time.
 */
#include "support/pulse/live_feed.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <stdexcept>

namespace quorvel::test {
namespace {
constexpr std::uint32_t kRate = 48000;
constexpr double kLongestSeconds = 10;

std::chrono::steady_clock::duration toDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

LiveFeed::LiveFeed(const std::string& server, const std::string& sink) : playedBy_(std::chrono::steady_clock::now()) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
  pa_buffer_attr attr;
  // -1 leaves maxlength, minreq and fragsize to the server.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Room for a whole request. Playback waits for one frame: an idle stream then pauses rather
  // than running on ahead and skipping the start of the next request.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(kLongestSeconds * 1.2e6), &spec));
  attr.prebuf = sizeof(float);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  simple_ = pa_simple_new(server.c_str(), "LiveFeed", PA_STREAM_PLAYBACK, sink.c_str(), "feed", &spec, nullptr,
                          &attr, &error);
  if (simple_ == nullptr) throw std::runtime_error(std::string("cannot play into the sink: ") + pa_strerror(error));
}

LiveFeed::~LiveFeed() { pa_simple_free(simple_); }

void LiveFeed::playAfter(double seconds, const std::vector<float>& samples) {
  int error = 0;
  const pa_usec_t latency = pa_simple_get_latency(simple_, &error);
  // A failed latency query returns (pa_usec_t)-1 and counts as no latency.
  const double ahead = latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<double>(latency) / 1e6;
  const double lead = std::max(seconds - ahead, 0.0);
  // For 0.1 s asked with 30 ms latency, the lead is 0.07 s, about 3360 zero samples at 48 kHz.
  std::vector<float> request(static_cast<std::size_t>(lead * kRate), 0.0f);
  request.insert(request.end(), samples.begin(), samples.end());
  // The limit counts the padding too: at most 480000 samples in all.
  if (static_cast<double>(request.size()) > kLongestSeconds * kRate) throw std::runtime_error("request too long");
  if (pa_simple_write(simple_, request.data(), request.size() * sizeof(float), &error) < 0)
    throw std::runtime_error(std::string("cannot play: ") + pa_strerror(error));
  // The queued latency plus the request's length, from now.
  playedBy_ = std::chrono::steady_clock::now() +
              toDuration(ahead + static_cast<double>(request.size()) / kRate);
}

bool LiveFeed::idle() const { return std::chrono::steady_clock::now() >= playedBy_; }

}  // namespace quorvel::test
