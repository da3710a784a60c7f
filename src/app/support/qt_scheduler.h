#pragma once

#include <memory>

#include "app/support/scheduler.h"

class QObject;

namespace quorvel {

class PostedWorkReceiver;

// The real Scheduler: Qt timers (precise, so deadlines keep their tolerance of 0) and queued
// calls on the thread of `context`, normally the GUI thread; work is dropped once `context` is
// gone. `now()` reads CLOCK_MONOTONIC.
class QtScheduler final : public Scheduler {
 public:
  explicit QtScheduler(QObject* context);
  ~QtScheduler() override;

  double now() const override;
  void post(std::function<void()> work) override;
  [[nodiscard]] Timer after(double seconds, std::function<void()> work) override;
  [[nodiscard]] Timer every(double seconds, std::function<void()> work) override;

 private:
  QObject* context_;   // not owned
  PostedWorkReceiver* receiver_;  // runs posted work; a child of `context_`, so it goes with it
};

}  // namespace quorvel
