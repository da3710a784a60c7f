/*
 * Probes the sound server with a private PulseAudio mainloop driven by hand against one deadline.
 * It connects without autospawn, waits for the context to become ready or fail, then requests
 * server info and checks for a named default source. An access error maps to denied, and every
 * other failure or timeout maps to unknown. On each return the deleters free the operation, then
 * the context, then the loop.
 */
#include "app/state/pulse_microphone_probe.h"

#include <time.h>

#include <memory>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace quorvel {
namespace {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextUnref {
  void operator()(pa_context* c) const {
    // Disconnects before dropping the reference. The loop, declared earlier, is freed after the
    // context.
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

double monotonicSeconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct ServerAnswer {
  bool done = false;
  bool hasSource = false;
};

}  // namespace

Permissions::Microphone probePulseMicrophone(double timeoutSeconds) {
  using Microphone = Permissions::Microphone;
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  if (!loop) return Microphone::unknown;
  std::unique_ptr<pa_context, ContextUnref> context(pa_context_new(pa_mainloop_get_api(loop.get()), "Quorvel"));
  if (!context) return Microphone::unknown;
  // Never start a server of our own just to ask.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return pa_context_errno(context.get()) == PA_ERR_ACCESS ? Microphone::denied : Microphone::unknown;
  }

  // One deadline covers both the connection wait and the info request. With a 2 s timeout and a
  // connection taking 1.5 s, the request has 0.5 s left.
  const double deadline = monotonicSeconds() + timeoutSeconds;
  // Runs the loop until `done` holds or the time is up.
  const auto runUntil = [&](const auto& done) {
    while (!done()) {
      const double left = deadline - monotonicSeconds();
      if (left <= 0) return false;
      // The remaining time, in microseconds, bounds each poll, so a silent server cannot hold the
      // thread past the deadline; 0.25 s left gives 250000. Any loop error ends the wait as a
      // failure.
      if (pa_mainloop_prepare(loop.get(), static_cast<int>(left * 1e6)) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
          pa_mainloop_dispatch(loop.get()) < 0) {
        return false;
      }
    }
    return true;
  };

  const auto settled = [&] {
    const pa_context_state_t state = pa_context_get_state(context.get());
    // Stops waiting at ready or at any state that is no longer good, such as failed or terminated.
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!runUntil(settled)) return Microphone::unknown;
  if (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
    return pa_context_errno(context.get()) == PA_ERR_ACCESS ? Microphone::denied : Microphone::unknown;
  }

  ServerAnswer answer;
  std::unique_ptr<pa_operation, OperationUnref> operation(pa_context_get_server_info(
      context.get(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* out = static_cast<ServerAnswer*>(data);
        out->done = true;
        // A null info and an empty default source name both count as having no source.
        out->hasSource = info != nullptr && info->default_source_name != nullptr && info->default_source_name[0] != 0;
      },
      &answer));
  if (!operation || !runUntil([&] { return answer.done; })) return Microphone::unknown;
  return answer.hasSource ? Microphone::authorized : Microphone::unknown;
}

}  // namespace quorvel
