#pragma once

#include <memory>
#include <set>

namespace quorvel {

class Scheduler;

// Which hosted windows are shown with activation, and the activation policy that follows: the
// app is "regular" from the first such window until, on a later turn, none is left. A Linux
// desktop has no per-app dock icon or menu bar to switch, so the policy is only kept, for the
// windows' own behaviour to be checked against it.
class AppPresence {
 public:
  explicit AppPresence(Scheduler& scheduler) : scheduler_(scheduler), state_(std::make_shared<State>()) {}

  void shown(const void* window);
  void closed(const void* window);
  bool regular() const { return state_->regular; }
  // Times the policy went back to accessory.
  int accessoryCount() const { return state_->accessoryCount; }

 private:
  struct State {
    std::set<const void*> open;
    bool regular = false;
    int accessoryCount = 0;
  };
  Scheduler& scheduler_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
