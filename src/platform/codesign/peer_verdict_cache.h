#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/base/status.h"
#include "platform/hash/sha256.h"

namespace quorvel::codesign {

// Admission verdicts, each kept for as long as the process it judged runs the executable file
// it ran then with the same code mapped: the pid with the process's start time (a reused pid
// starts later), the executable's device, inode, size, modification and change time (an exec of
// another file, a write or a rename changes them), and a digest of the files it has mapped
// executable (a library loaded since changes it). A process that connects again, or again and
// again, is then judged at the cost of a few reads of /proc. The oldest verdicts go first.
// Thread-safe.
class PeerVerdictCache {
 public:
  static constexpr std::size_t kCapacity = 256;

  struct Key {
    pid_t pid;
    std::uint64_t startTime;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    Sha256Digest mappings;
  };

  std::optional<Status> find(const Key& key) const;
  void remember(const Key& key, const Status& verdict);

 private:
  struct Entry {
    Key key;
    Status verdict;
  };
  static bool same(const Key& a, const Key& b);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace quorvel::codesign
