#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace quorvel {

class SampleBuffer;

// Carries a capture from one input stream to the next without losing what the next one heard.
// The live stream writes into the buffer; a standby stream, already recording the device that
// would take over, keeps what it heard around the live stream's latest block. When the live
// stream ends, the standby's samples go into the buffer from the one after the live stream's
// last, found by what both heard, and the standby is live from then on. Streams are lanes, told
// apart by number. Thread-safe: the audio thread appends, the GUI thread arranges. No lock is
// held while the buffer is written.
class InputRelay {
 public:
  // Ten seconds at 16 kHz: a hand-over later than that loses the oldest of it.
  static constexpr std::size_t kWaitingSamples = 160000;
  // The live stream's latest block may be older or newer than the standby's by about a
  // fragment (20 ms): the server sends each stream a fragment at a time, and drops what it had
  // not sent of a stream that ends. The live stream's last 80 ms are looked for in the
  // standby's samples up to 60 ms either side of where the blocks' order puts them.
  static constexpr std::size_t kMatchSamples = 1280;
  static constexpr std::size_t kSearchSamples = 960;
  // What the standby keeps of its samples at each of the live stream's blocks.
  static constexpr std::size_t kKeptSamples = kMatchSamples + kSearchSamples;
  // Where the sound does not tell (silence, a steady tone), the blocks' order places the
  // standby's samples, with its newest half fragment from before the live stream's latest
  // block kept: at most that much twice rather than a loss.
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
    none,     // nothing took over
    matched,  // the standby took over with all it heard, placed to the sample by what both heard
    whole,    // the standby took over with all it heard, placed by the blocks' order
    lossy,    // the standby took over, but had heard nothing yet or had to drop its oldest samples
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
  // Samples of one capture generation, in storage allocated once: the audio thread never
  // allocates here.
  struct Samples {
    std::unique_ptr<float[]> data;
    std::size_t count = 0;
    std::int64_t limit = 0;
    std::int64_t generation = 0;
  };

  // The first of a standby's samples the live stream did not hear.
  struct Placement {
    std::size_t first = 0;
    bool matched = false;  // found by the sound rather than by the blocks' order
  };

  void append(int lane, std::span<const float> block, std::int64_t limit, std::int64_t generation);
  void keepTail(std::span<const float> block, std::int64_t generation);  // lock held
  // Where `handed_` goes on from the live stream, whose latest block came when the standby
  // had heard `mark` of them (`marked`). GUI thread, in a hand-over: both are its own then.
  Placement place(std::size_t mark, bool marked) const;
  // Writes what `taken` holds from `from` on into the buffer and wipes it; no lock held.
  void write(Samples& taken, std::size_t from);
  void clearWaiting();  // lock held
  void clearTail();     // lock held
  void keepNewest(std::size_t count);  // lock held

  SampleBuffer& buffer_;  // not owned
  mutable std::mutex lock_;
  int next_ = 1;
  int live_ = 0;
  int standby_ = 0;
  // The standby's samples around and since the live lane's latest block.
  Samples waiting_;
  // How many of the waiting samples the standby had heard at the live lane's latest block
  // (`marked_`: one came since they began).
  std::size_t liveMark_ = 0;
  bool marked_ = false;
  bool dropped_ = false;
  bool standbyHeard_ = false;
  // The live lane's newest samples of its latest generation.
  Samples tail_;
  // The GUI thread's: what a hand-over writes while the standby goes on into `waiting_`.
  Samples handed_;
};

}  // namespace quorvel
