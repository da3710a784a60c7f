/*
 * Caches the microphone answer. Each current() call returns the cache and starts a probe question
 * if none is pending. answered clears that flag and, when the value changed, updates the cache and
 * calls the handler.
 */
#include "app/state/microphone_authorization.h"

#include "app/support/gui_thread.h"

namespace quorvel {

std::shared_ptr<MicrophoneAuthorization> MicrophoneAuthorization::create(MicrophoneProbe& probe) {
  return std::shared_ptr<MicrophoneAuthorization>(new MicrophoneAuthorization(probe));
}

MicrophoneAuthorization::MicrophoneAuthorization(MicrophoneProbe& probe) : probe_(probe), cached_(probe.known()) {}

Permissions::Microphone MicrophoneAuthorization::current() {
  assertGuiThread();
  if (!asking_) {
    asking_ = true;
    // Holds only a weak pointer, so an answer arriving after the object is gone is dropped.
    probe_.ask([weak = weak_from_this()](Permissions::Microphone value) {
      if (auto self = weak.lock()) self->answered(value);
    });
  }
  return cached_;
}

void MicrophoneAuthorization::answered(Permissions::Microphone value) {
  asking_ = false;
  if (value == cached_) return;
  cached_ = value;
  if (onChange_) {
    // Calls a copy, so the handler may replace onChange_ through setOnChange while it runs.
    auto handler = onChange_;
    handler();
  }
}

}  // namespace quorvel
