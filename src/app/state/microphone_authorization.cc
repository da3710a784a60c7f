#include "app/state/microphone_authorization.h"

#include "app/support/gui_thread.h"

namespace quorvel {

std::shared_ptr<MicrophoneAuthorization> MicrophoneAuthorization::create(Scheduler& scheduler, Probe probe) {
  return std::shared_ptr<MicrophoneAuthorization>(new MicrophoneAuthorization(scheduler, std::move(probe)));
}

MicrophoneAuthorization::MicrophoneAuthorization(Scheduler& scheduler, Probe probe)
    : scheduler_(scheduler), probe_(std::move(probe)), cached_(probe_()) {}

MicrophoneAuthorization::~MicrophoneAuthorization() {
  // The probe is bounded by its own time limit; its answer then finds the object gone.
  if (worker_.joinable()) worker_.join();
}

Permissions::Microphone MicrophoneAuthorization::current() {
  assertGuiThread();
  if (!probing_) {
    probing_ = true;
    if (worker_.joinable()) worker_.join();  // finished: its answer was posted
    worker_ = std::thread([weak = weak_from_this(), probe = probe_, &scheduler = scheduler_] {
      const Permissions::Microphone value = probe();
      scheduler.post([weak, value] {
        if (auto self = weak.lock()) self->answered(value);
      });
    });
  }
  return cached_;
}

void MicrophoneAuthorization::answered(Permissions::Microphone value) {
  probing_ = false;
  if (value == cached_) return;
  cached_ = value;
  if (onChange_) {
    auto handler = onChange_;
    handler();
  }
}

}  // namespace quorvel
