#pragma once

#include <cstdint>
#include <mutex>

namespace quorvel {

// Counts blocks the audio thread could not read (a hole or overflow in the stream, or a stream
// that failed). Thread-safe.
class RenderFailures {
 public:
  struct Taken {
    std::int64_t count = 0;
    std::int32_t last = 0;  // status of the latest failure; 0 when there never was one
  };

  // Audio thread: one more failure with `status`.
  void record(std::int32_t status);
  // GUI thread, at the end of a capture: the count since the last take (then 0) and the last
  // status (kept).
  Taken take();

 private:
  std::mutex lock_;
  Taken state_;
};

}  // namespace quorvel
