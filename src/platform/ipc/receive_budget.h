#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace quorvel::ipc {

// The bytes of a connection's received frames that are still held: by the frame being read, and
// by the calls (and their data) that wait for the service to take them up. The connection reads
// a new frame only while it fits under the bound, so a client that floods a busy service is made
// to wait rather than to fill the service's memory. Thread-safe: frames are let go anywhere.
class ReceiveBudget {
 public:
  // `onRoom` runs, on the thread that lets go of a frame, once room is made after a refusal.
  void setOnRoom(std::function<void()> onRoom);
  void setLimit(std::size_t bytes);
  // Takes `bytes` for a new frame, unless frames are held already and it would pass the limit.
  bool tryTake(std::size_t bytes);
  void release(std::size_t bytes);

  std::size_t held() const;
  // The most ever held at once.
  std::size_t peak() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> onRoom_;
  std::size_t limit_ = 0;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  std::size_t refused_ = 0;  // the size last refused, while it waits; 0 when nothing waits
};

}  // namespace quorvel::ipc
