#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/support/task.h"

namespace quorvel {

class Scheduler;

// Runs one asynchronous turn per finished recording and hands each turn the task of the turn
// before it, so that every turn can await its predecessor before it inserts: texts reach the
// front app in dictation order even when a later recording is recognised first. The queue
// itself never waits; all turns run at once. GUI thread only.
class DictationQueue {
 public:
  struct Turn {
    std::optional<Task<>> previous;  // the turn enqueued before, while it was pending
    int generation;                  // the queue's generation when enqueued
  };
  using Work = std::function<Task<>(Turn)>;

  // The scheduler must outlive every turn.
  explicit DictationQueue(Scheduler& scheduler);

  // Starts `work` as a turn of its own on the next turn of the GUI loop.
  void enqueue(Work work);

  // Turns that have not finished.
  std::size_t pendingCount() const { return state_->tasks.size(); }
  // The number of the last enqueued turn; numbers are never reused.
  int sequence() const { return state_->sequence; }
  int generation() const { return state_->generation; }
  // Called when the last pending turn finishes.
  void setOnIdle(std::function<void()> onIdle) { state_->onIdle = std::move(onIdle); }

 private:
  struct State {
    std::map<int, Task<>> tasks;
    std::optional<Task<>> last;
    int sequence = 0;
    int generation = 0;
    std::function<void()> onIdle;
  };

  static Task<> run(Scheduler& scheduler, std::weak_ptr<State> state, int number, Turn turn,
                    Work work);

  Scheduler& scheduler_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel
