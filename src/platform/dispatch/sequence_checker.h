#pragma once

#include <cassert>
#include <functional>

namespace quorvel {

// Checks that a class that is not thread-safe is used only on the executor named in its
// header. Free in release builds (NDEBUG): the check and its state compile away.
//
// Usage:
//   class Recorder {
//     ...
//     SequenceChecker sequence_{queue.executor()};
//   };
//   void Recorder::start() { QUORVEL_DCHECK_ON_SEQUENCE(sequence_); ... }
//
// Any executor with running_in_this_thread() works (io_context, strand, SerialQueue's).
class SequenceChecker {
 public:
#ifdef NDEBUG
  template <typename Executor>
  explicit SequenceChecker(const Executor&) {}
  bool calledOnValidSequence() const { return true; }
#else
  template <typename Executor>
  explicit SequenceChecker(const Executor& executor)
      : isCurrent_([executor] { return executor.running_in_this_thread(); }) {}
  bool calledOnValidSequence() const { return isCurrent_(); }

 private:
  std::function<bool()> isCurrent_;
#endif
};

}  // namespace quorvel

#ifdef NDEBUG
#define QUORVEL_DCHECK_ON_SEQUENCE(checker) ((void)0)
#else
#define QUORVEL_DCHECK_ON_SEQUENCE(checker) \
  assert((checker).calledOnValidSequence() && "called off its executor")
#endif
