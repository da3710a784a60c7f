/*
 * Starts each turn as a coroutine, handing it the previous turn's task and the current generation.
 * Each turn is kept in a table by its number, and onIdle is called once the table empties.
 */
#include "app/dictation/dictation_queue.h"

#include "app/support/scheduler.h"

namespace quorvel {

DictationQueue::DictationQueue(Scheduler& scheduler) : scheduler_(scheduler) {}

void DictationQueue::enqueue(Work work) {
  const int number = ++state_->sequence;
  Turn turn{state_->last, state_->generation};
  auto task = run(scheduler_, state_, number, std::move(turn), std::move(work));
  state_->tasks.emplace(number, task);
  state_->last = std::move(task);
}

Task<> DictationQueue::run(Scheduler& scheduler, std::weak_ptr<State> weak, int number, Turn turn,
                           Work work) {
  // Not inline: the turn is in the table before its work can finish.
  co_await nextTurn(scheduler);
  const int generation = turn.generation;
  co_await work(std::move(turn));
  auto state = weak.lock();
  // The state is held weakly, so a turn that ends after the queue is gone touches nothing; a
  // changed generation leaves the table alone.
  if (!state || generation != state->generation) co_return;
  state->tasks.erase(number);
  if (state->tasks.empty()) {
    state->last.reset();
    if (state->onIdle) state->onIdle();
  }
}

}  // namespace quorvel
