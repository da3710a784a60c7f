/*
 * Wraps libpulse's handles in unique_ptr owners whose deleters tear each one down in the order
 * libpulse needs, and gives a scoped hold on the threaded loop's lock. The context and stream
 * deleters clear their callbacks before disconnecting, so that no callback reaches an owner that
 * is being destroyed.
 */
#pragma once

// Owners of libpulse handles; only this layer's sources include it.
#include <pulse/pulseaudio.h>

#include <memory>

namespace quorvel::pulse {

struct MainloopDeleter {
  void operator()(pa_threaded_mainloop* m) const {
    // Stop joins the loop's thread, so it must come before free and must run on another thread
    // without the loop's lock held.
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    // The callbacks go first because the disconnect changes the context's state, which would
    // otherwise call back into an owner that is going away.
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDeleter {
  void operator()(pa_stream* s) const {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_overflow_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    // Only a stream that is creating or ready is connected; one that failed or terminated is just
    // unreferenced.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
struct ProplistDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

// Holds the loop's lock for a scope.
class MainloopLock {
 public:
  // The lock is recursive, but it must not be taken on the loop's own thread, whose callbacks
  // already run with it held.
  explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_;
};

}  // namespace quorvel::pulse
