#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace quorvel {

class SampleBuffer;

// Carries a capture from one input stream to the next without losing what the next one heard.
// The live stream writes into the buffer; a standby stream, already recording the device that
// would take over, keeps what it heard since the live stream's latest block. When the live
// stream ends, that goes into the buffer first and the standby is live from then on. Streams
// are lanes, told apart by number. Thread-safe: the audio thread appends, the GUI thread
// arranges.
class InputRelay {
 public:
  // Ten seconds at 16 kHz: a hand-over later than that loses the oldest of it.
  static constexpr std::size_t kWaitingSamples = 160000;
  // The live stream's latest block may be older than the standby's: the server sends each
  // stream a fragment (20 ms) at a time, and drops what it had not sent of a stream that ends.
  // So the standby's newest half fragment is kept even past the live stream's block, trading
  // a loss at the hand-over for at most that much twice.
  static constexpr std::size_t kOverlapSamples = 160;

  // One stream's way into the capture.
  class Lane {
   public:
    int id() const { return id_; }
    // Audio thread: a block of 16 kHz samples, written or kept as the lane's role says.
    void append(std::span<const float> block, std::int64_t limit, std::int64_t generation) const;

   private:
    friend class InputRelay;
    Lane(InputRelay& relay, int id) : relay_(&relay), id_(id) {}
    InputRelay* relay_;
    int id_;
  };

  enum class HandOver {
    none,   // nothing took over
    whole,  // the standby took over with all it heard
    lossy,  // the standby took over, but had heard nothing yet or had to drop its oldest samples
  };

  // `buffer` outlives the relay.
  explicit InputRelay(SampleBuffer& buffer);
  ~InputRelay();
  InputRelay(const InputRelay&) = delete;
  InputRelay& operator=(const InputRelay&) = delete;

  // GUI: a lane no stream had before; it is neither live nor standby.
  Lane lane();
  // GUI: `lane` writes into the buffer from now on; no standby.
  void setLive(int lane);
  // GUI: `lane` (0: none) waits to take over from the live one.
  void setStandby(int lane);
  // GUI, once `lane` has ended: when it was live and a standby waits, the standby's samples go
  // in and it is live.
  HandOver handOver(int lane);
  // The standby has heard something since it was set.
  bool standbyHeard() const;
  // Test view: the standby's samples waiting to go in.
  std::size_t waiting() const;

 private:
  void append(int lane, std::span<const float> block, std::int64_t limit, std::int64_t generation);
  void clearWaiting();  // lock held
  void keepNewest(std::size_t count);  // lock held

  SampleBuffer& buffer_;  // not owned
  mutable std::mutex lock_;
  int next_ = 1;
  int live_ = 0;
  int standby_ = 0;
  // The standby's samples since the live lane's latest block, of one capture generation.
  // Allocated once: the audio thread never allocates here.
  std::unique_ptr<float[]> waiting_;
  std::size_t waitingCount_ = 0;
  std::int64_t waitingLimit_ = 0;
  std::int64_t waitingGeneration_ = 0;
  bool dropped_ = false;
  bool standbyHeard_ = false;
};

}  // namespace quorvel
