/*
 * Keeps pending work in one map ordered by due time, then by a rising sequence number, so work due
 * at the same time runs in scheduling order. advance takes one entry at a time under the mutex and
 * runs it outside the lock, so work may schedule or cancel more. A Timer shares its entry and only
 * sets the entry's flags.
 */
#include "app/support/manual_scheduler.h"

#include <utility>

namespace quorvel {

struct ManualScheduler::Entry final : Scheduler::Timer::State {
  std::function<void()> work;
  double interval = 0;  // 0: one-shot
  bool cancelled = false;
  bool done = false;

  void cancel() override { cancelled = true; }
  bool active() const override { return !cancelled && !done; }
};

ManualScheduler::~ManualScheduler() {
  // Work that never ran is dropped here, with whatever it holds (a suspended task included).
  decltype(queue_) queue;
  {
    std::lock_guard lock(mutex_);
    queue.swap(queue_);
  }
  // Clearing the work frees what the closures hold, even while a Timer still keeps its entry
  // alive.
  for (auto& [key, entry] : queue) entry->work = nullptr;
}

double ManualScheduler::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualScheduler::schedule(const std::shared_ptr<Entry>& entry, double due) {
  std::lock_guard lock(mutex_);
  queue_.emplace(Key{due, sequence_++}, entry);
}

void ManualScheduler::post(std::function<void()> work) {
  auto entry = std::make_shared<Entry>();
  entry->work = std::move(work);
  schedule(entry, now());
}

Scheduler::Timer ManualScheduler::after(double seconds, std::function<void()> work) {
  auto entry = std::make_shared<Entry>();
  entry->work = std::move(work);
  // A negative delay counts as zero, so the work is due at once.
  schedule(entry, now() + (seconds > 0 ? seconds : 0));
  return Timer(entry);
}

Scheduler::Timer ManualScheduler::every(double seconds, std::function<void()> work) {
  auto entry = std::make_shared<Entry>();
  entry->work = std::move(work);
  // A zero or negative interval becomes one microsecond so the work still repeats; an interval of
  // 0 would mark the entry one-shot.
  entry->interval = seconds > 0 ? seconds : 1e-6;
  schedule(entry, now() + entry->interval);
  return Timer(entry);
}

void ManualScheduler::advance(double seconds) {
  const double end = now() + (seconds > 0 ? seconds : 0);
  for (;;) {
    std::shared_ptr<Entry> entry;
    double due = 0;
    {
      std::lock_guard lock(mutex_);
      auto first = queue_.begin();
      // Example: every(0.5) then advance(1.2) runs the work at +0.5 and +1.0 and leaves +1.5
      // queued. Work that a run schedules at or before `end` is found on a later pass.
      if (first == queue_.end() || std::get<0>(first->first) > end) break;
      due = std::get<0>(first->first);
      entry = std::move(first->second);
      queue_.erase(first);
      if (due > now_) now_ = due;
    }
    if (entry->cancelled) continue;
    if (entry->interval > 0) {
      // The next run is counted from the due time, not from now, so repeats do not drift.
      schedule(entry, due + entry->interval);
    } else {
      entry->done = true;
    }
    // A copy: the work may cancel its own timer, which must not destroy the running closure.
    auto work = entry->work;
    work();
  }
  std::lock_guard lock(mutex_);
  if (end > now_) now_ = end;
}

std::size_t ManualScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, entry] : queue_) n += entry->cancelled ? 0 : 1;
  return n;
}

}  // namespace quorvel
