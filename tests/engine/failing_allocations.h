#pragma once

#include <cstddef>

namespace quorvel::test {

// While one lives, every operator new of at least `bytes` in this process throws std::bad_alloc,
// as when memory runs out; smaller ones are served. Linking failing_allocations.cc replaces the
// program's global operator new and delete (over malloc), which also works under the sanitizers,
// whose own operator new aborts instead of throwing when memory runs out.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t bytes);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace quorvel::test
