/*
 * Wraps a PulseAudio threaded mainloop and one context that reconnects on a timer whenever it
 * fails, and offers source queries, recording and cue playback over it. State marked as under the
 * loop lock is touched either from loop-thread callbacks or by callers holding MainloopLock.
 * Blocking calls wait on the loop within a time limit through waitFor. Events and asynchronous
 * answers are handed to the owner's poster instead of running on the loop, and each posted closure
 * checks a weak pointer, so nothing is delivered once its owner is gone. Plays asked for while no
 * connection is ready wait in a list that each connection attempt settles.
 */
#include "platform/audio/pulse_connection.h"

#include <algorithm>
#include <utility>

#include "platform/audio/pulse_handles.h"

namespace quorvel {

using pulse::ContextPtr;
using pulse::MainloopLock;
using pulse::MainloopPtr;
using pulse::OperationPtr;
using pulse::StreamPtr;

namespace {

// Requested capture fragment of 20 ms: at 16000 Hz mono float that is 320 frames, 1280 bytes.
constexpr pa_usec_t kFragmentUsec = 20'000;

// Truncates toward zero: 1.5 s gives 1'500'000 µs.
pa_usec_t toUsec(double seconds) { return static_cast<pa_usec_t>(seconds * 1e6); }

// Wakes the loop's waiters once `seconds` have passed. Loop lock held throughout.
class Deadline {
 public:
  // Arms a one-shot timer at the current wall time plus `seconds`; the event carries `this`, so
  // the object must stay where it is until its destructor frees the event.
  Deadline(pa_threaded_mainloop* loop, double seconds) : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)) {
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, toUsec(seconds));
    event_ = api_->time_new(api_, &when, &Deadline::fire, this);
  }
  // Freeing the event here keeps fire from reaching a destroyed object when the wait ends before
  // the limit.
  ~Deadline() { api_->time_free(event_); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool passed() const { return passed_; }

 private:
  // Runs on the loop thread, which holds the lock; the signal wakes the waiter in waitFor so it
  // rechecks passed().
  static void fire(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto* d = static_cast<Deadline*>(self);
    d->passed_ = true;
    pa_threaded_mainloop_signal(d->loop_, 0);
  }

  pa_threaded_mainloop* loop_;
  pa_mainloop_api* api_;
  pa_time_event* event_ = nullptr;
  bool passed_ = false;
};

// Waits on the loop until `done` or the time limit; loop lock held.
template <typename Done>
bool waitFor(pa_threaded_mainloop* loop, double seconds, Done done) {
  // The loop rechecks after every wakeup, and the result is done() read once more, so a condition
  // met just as the limit passes still counts as success.
  const Deadline deadline(loop, seconds);
  while (!done() && !deadline.passed()) pa_threaded_mainloop_wait(loop);
  return done();
}

// An absent list and an absent key both read as the empty string.
std::string property(const pa_proplist* list, const char* key) {
  const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
  return value != nullptr ? value : "";
}

// Copies a server record into an owned value; null strings become empty, and a source counts as a
// monitor when it mirrors some sink.
PulseSourceInfo toInfo(const pa_source_info& s) {
  PulseSourceInfo info;
  info.index = s.index;
  info.name = s.name != nullptr ? s.name : "";
  info.description = s.description != nullptr ? s.description : "";
  info.isMonitor = s.monitor_of_sink != PA_INVALID_INDEX;
  info.formFactor = property(s.proplist, PA_PROP_DEVICE_FORM_FACTOR);
  info.bus = property(s.proplist, PA_PROP_DEVICE_BUS);
  // Without an active port, activePort and its availability keep PulseSourceInfo's defaults; any
  // availability other than NO or YES maps to unknown.
  if (s.active_port != nullptr) {
    info.activePort = s.active_port->name != nullptr ? s.active_port->name : "";
    info.activePortAvailable = s.active_port->available == PA_PORT_AVAILABLE_NO    ? PulseSourceInfo::Availability::no
                               : s.active_port->available == PA_PORT_AVAILABLE_YES ? PulseSourceInfo::Availability::yes
                                                                                   : PulseSourceInfo::Availability::unknown;
  }
  info.sampleRate = s.sample_spec.rate;
  info.channels = s.sample_spec.channels;
  return info;
}

}  // namespace

// The state of one connection. Fields above `context` are set by the constructor before the loop
// starts.
struct PulseConnection::Impl {
  // connecting lasts until the context reports ready or fails; down also covers a context that
  // could not be created, until the retry timer fires.
  enum class Link { connecting, ready, down };

  Options options;
  Poster poster;
  std::shared_ptr<EventHandler> events;
  std::weak_ptr<EventHandler> weakEvents;  // set once; read on the loop thread
  MainloopPtr loop;
  // Everything below: loop lock.
  ContextPtr context;
  // Pending retry timer or null; scheduleRetry keeps at most one armed.
  pa_time_event* retry = nullptr;
  Link link = Link::connecting;
  // Last known default source; nullopt when the server names none or before the first reading.
  std::optional<std::string> defaultSource;
  // Plays that wait for the connection under way (or the next one).
  std::vector<PulsePlaybackStream::Impl*> waiting;

  // A default-source question under way: waiting for the connection, or for the server's
  // answer once `operation` is set. Ends at the first of the answer, a failure or `deadline`.
  struct Ask {
    Impl* impl;
    SourceNameAnswer answered;
    pa_time_event* deadline = nullptr;
    // Set while the server-info request is out; onAskInfo resets it once the request ends.
    OperationPtr operation;

    // Stops waiting, answered or not; loop lock held.
    void stop() {
      // Cancelling a running request keeps onAskInfo from later running with this Ask after it is
      // erased.
      if (operation && pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation.get());
      impl->api()->time_free(deadline);
    }
  };
  // Each Ask is heap-owned so its address, carried by its timer and request callbacks, stays fixed
  // while the vector grows.
  std::vector<std::unique_ptr<Ask>> asks;

  pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop.get()); }

  // The handler runs wherever the poster runs it, not on the loop thread; once the destructor
  // resets `events`, the weak copy drops the event.
  void post(PulseEvent event) {
    poster([handler = weakEvents, event = std::move(event)] {
      if (const auto h = handler.lock()) (*h)(event);
    });
  }

  // Starts a fresh attempt on a new context; an immediate failure falls back to the retry timer,
  // and otherwise onState reports the outcome. NOAUTOSPAWN keeps the library from starting a
  // server.
  void connect() {
    context.reset(pa_context_new(api(), options.clientName.c_str()));
    link = Link::connecting;
    if (!context) {
      link = Link::down;
      scheduleRetry();
      return;
    }
    pa_context_set_state_callback(context.get(), &Impl::onState, this);
    pa_context_set_subscribe_callback(context.get(), &Impl::onSubscribe, this);
    // An empty server option passes null, so the library picks its default server.
    const char* server = options.server.empty() ? nullptr : options.server.c_str();
    if (pa_context_connect(context.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      link = Link::down;
      scheduleRetry();
    }
  }

  // Does nothing while a retry is pending, so several failures in a row arm only one timer.
  void scheduleRetry() {
    if (retry != nullptr) return;
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, toUsec(options.retrySeconds));
    retry = api()->time_new(api(), &when, &Impl::onRetry, this);
  }

  // Loop lock held; waits while a connection attempt is under way.
  bool ready() {
    // Blocks at most timeoutSeconds for the attempt under way; if the limit passes first, link is
    // still connecting and the result is false.
    if (link == Link::connecting) waitFor(loop.get(), options.timeoutSeconds, [&] { return link != Link::connecting; });
    return link == Link::ready;
  }

  // A playback already waiting is not added twice, so two plays during one attempt resume it once.
  void await(PulsePlaybackStream::Impl* playback) {
    if (std::find(waiting.begin(), waiting.end(), playback) == waiting.end()) waiting.push_back(playback);
  }
  void forget(PulsePlaybackStream::Impl* playback) { std::erase(waiting, playback); }
  // An attempt to connect ended: the waiting plays go on, or are dropped.
  void settle(bool isReady);

  // Prefers the context's own error code; with no context, or a code of 0, it reports connection
  // refused.
  PulseStatus notConnected() const {
    const int code = context ? pa_context_errno(context.get()) : PA_ERR_CONNECTIONREFUSED;
    return {"pa_context_connect", code != 0 ? code : PA_ERR_CONNECTIONREFUSED};
  }

  // The deadline is armed before anything else so the question ends in time in every link state;
  // while connecting, settleAsks later queries or fails it.
  void ask(SourceNameAnswer answered) {
    auto owned = std::make_unique<Ask>(Ask{this, std::move(answered), nullptr, nullptr});
    Ask* a = owned.get();
    asks.push_back(std::move(owned));
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, toUsec(options.timeoutSeconds));
    a->deadline = api()->time_new(api(), &when, &Impl::onAskDeadline, a);
    if (link == Link::ready) {
      query(a);
    } else if (link == Link::down) {
      answer(a, notConnected(), std::nullopt);
    }  // else the connection under way settles it
  }

  // A null operation means the request could not be sent, and the question is answered at once
  // with the context's error.
  void query(Ask* a) {
    a->operation.reset(pa_context_get_server_info(context.get(), &Impl::onAskInfo, a));
    if (!a->operation) answer(a, {"pa_context_get_server_info", pa_context_errno(context.get())}, std::nullopt);
  }

  // The question's one answer, posted to the owner; the question goes.
  void answer(Ask* a, PulseStatus status, std::optional<std::string> name) {
    // Stops the timer and any running request first, so neither can answer a second time.
    a->stop();
    // The events' handler goes with the connection: an answer posted before then is dropped.
    poster([alive = weakEvents, answered = std::move(a->answered), status = std::move(status), name = std::move(name)] {
      // The answer is delivered only while the connection's event handler lives; after the
      // destructor, answers already queued are dropped.
      if (alive.lock()) answered(status, name);
    });
    // Erasing destroys the Ask, so `a` must not be used after this line.
    std::erase_if(asks, [a](const std::unique_ptr<Ask>& owned) { return owned.get() == a; });
  }

  // Every question still open, when a connection attempt ends or the connection fails.
  void settleAsks(bool isReady) {
    // Pointers are copied first because answer erases entries from `asks` during the walk.
    std::vector<Ask*> open;
    for (const auto& a : asks) open.push_back(a.get());
    for (Ask* a : open) {
      // A request already in flight is left to onAskInfo when the link is up and failed as
      // terminated when it is down; a question still waiting for the link is queried or failed.
      if (a->operation) {
        if (!isReady) answer(a, {"pa_context_get_server_info", PA_ERR_CONNECTIONTERMINATED}, std::nullopt);
      } else if (isReady) {
        query(a);
      } else {
        answer(a, notConnected(), std::nullopt);
      }
    }
  }

  static void onAskInfo(pa_context* c, const pa_server_info* info, void* self) {
    auto* a = static_cast<Ask*>(self);
    a->operation.reset();  // ended: nothing left to cancel
    // A null record means the request failed; the context's error is passed on.
    if (info == nullptr) {
      a->impl->answer(a, {"pa_context_get_server_info", pa_context_errno(c)}, std::nullopt);
      return;
    }
    std::optional<std::string> name;
    // A server without a default source answers ok with nullopt.
    if (info->default_source_name != nullptr) name = info->default_source_name;
    a->impl->answer(a, PulseStatus::ok(), std::move(name));
  }

  static void onAskDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto* a = static_cast<Ask*>(self);
    Impl* impl = a->impl;
    // Timeout when the request was sent; otherwise the link never became ready in time, reported
    // as not connected.
    impl->answer(a, a->operation ? PulseStatus{"pa_context_get_server_info", PA_ERR_TIMEOUT} : impl->notConnected(),
                 std::nullopt);
  }

  // Runs one operation to its end within the time limit; loop lock held.
  template <typename Done>
  PulseStatus finish(const char* step, pa_operation* raw, Done done) {
    // A null operation was never sent; the context's error says why.
    if (raw == nullptr) return {step, pa_context_errno(context.get())};
    const OperationPtr op(raw);
    // The wait ends when the callback reports done or the operation leaves the running state by
    // any path, such as cancellation or a lost context.
    const bool ended =
        waitFor(loop.get(), options.timeoutSeconds, [&] { return done() || pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; });
    // Cancelling on timeout keeps the callback from touching the caller's stack record after
    // finish returns.
    if (!ended) {
      pa_operation_cancel(op.get());
      return {step, PA_ERR_TIMEOUT};
    }
    // Ended without done: a connection that dropped meanwhile is reported as terminated, and any
    // other ending as the context's error.
    if (!done()) return {step, link == Link::ready ? pa_context_errno(context.get()) : PA_ERR_CONNECTIONTERMINATED};
    return PulseStatus::ok();
  }

  // Frees its own one-shot event and clears `retry` before connect, so a failure inside connect
  // can arm a new timer.
  static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
    auto* impl = static_cast<Impl*>(self);
    api->time_free(event);
    impl->retry = nullptr;
    impl->connect();
  }

  static void onState(pa_context* c, void* self) {
    auto* impl = static_cast<Impl*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        impl->link = Link::ready;
        // Subscribes to source and server changes; the operation is unreferenced at once because
        // its outcome is not awaited.
        pa_operation_unref(pa_context_subscribe(
            c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr));
        // What is known of the server is read before the owner hears that it is up.
        pa_operation_unref(pa_context_get_server_info(c, &Impl::onReadyServerInfo, impl));
        // Waiting plays resume before open questions are queried; both run with the lock held,
        // inside this callback.
        impl->settle(true);
        impl->settleAsks(true);
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Only a link that was up posts disconnected, so a run of failed attempts stays silent.
        if (impl->link == Link::ready) impl->post({PulseEvent::Kind::disconnected, 0, {}});
        impl->link = Link::down;
        // The context is replaced from the retry timer, never inside its own callback.
        impl->scheduleRetry();
        impl->settle(false);
        impl->settleAsks(false);
        break;
      default:
        break;
    }
    // Wakes every waiter on the loop, such as ready() or finish(), so it rechecks the link.
    pa_threaded_mainloop_signal(impl->loop.get(), 0);
  }

  // Posts defaultSourceChanged only when the name differs, including a change to or from none; a
  // failed reading changes nothing.
  static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (info == nullptr) return;
    std::optional<std::string> name;
    if (info->default_source_name != nullptr) name = info->default_source_name;
    if (name == impl->defaultSource) return;
    impl->defaultSource = std::move(name);
    impl->post({PulseEvent::Kind::defaultSourceChanged, 0, {}});
  }

  // The first reading on a new connection: the owner hears "connected", which covers it.
  static void onReadyServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // A failed reading keeps the previous name; reconnected is posted either way.
    if (info != nullptr) {
      impl->defaultSource = info->default_source_name != nullptr
                                ? std::optional<std::string>(info->default_source_name)
                                : std::nullopt;
    }
    impl->post({PulseEvent::Kind::reconnected, 0, {}});
  }

  // The lookup calls back once with the record and once more with eol set; only the record posts
  // an event.
  static void onChangedSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) return;
    auto* impl = static_cast<Impl*>(self);
    impl->post({PulseEvent::Kind::sourceChanged, info->index, toInfo(*info)});
  }

  static void onSubscribe(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // The facility bits say what changed and the type bits how, e.g. source plus new.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      pa_operation_unref(pa_context_get_server_info(c, &Impl::onServerInfo, impl));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
      // New and removed sources post only their index; any other change fetches the record so the
      // event carries current details.
      if (what == PA_SUBSCRIPTION_EVENT_NEW) {
        impl->post({PulseEvent::Kind::sourceAdded, index, {}});
      } else if (what == PA_SUBSCRIPTION_EVENT_REMOVE) {
        impl->post({PulseEvent::Kind::sourceRemoved, index, {}});
      } else {
        pa_operation_unref(pa_context_get_source_info_by_index(c, index, &Impl::onChangedSource, impl));
      }
    }
  }
};

// The handler lives in a shared_ptr owned here, while every posted closure holds only a weak copy,
// so destroying the connection silences pending deliveries.
PulseConnection::PulseConnection(Options options, Poster poster, EventHandler events) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->poster = std::move(poster);
  impl_->events = std::make_shared<EventHandler>(std::move(events));
  impl_->weakEvents = impl_->events;
  impl_->loop.reset(pa_threaded_mainloop_new());
  // Without a loop, the calls below fail at once with PA_ERR_INTERNAL.
  if (!impl_->loop) return;
  pa_threaded_mainloop_set_name(impl_->loop.get(), "quorvel-pulse");
  {
    // connect registers callbacks that can only run once the loop thread starts.
    const MainloopLock lock(impl_->loop.get());
    impl_->connect();
  }
  // The first connection settles on the loop: its owner hears of it as any later one.
  if (pa_threaded_mainloop_start(impl_->loop.get()) < 0) {
    // A loop that would not start leaves the link down with no context, so ready() returns false
    // at once instead of waiting.
    const MainloopLock lock(impl_->loop.get());
    impl_->context.reset();
    impl_->link = Impl::Link::down;
  }
}

// Timers, questions and the context are torn down under the lock, then the loop itself is
// released, and the handler last.
PulseConnection::~PulseConnection() {
  if (impl_->loop) {
    {
      const MainloopLock lock(impl_->loop.get());
      if (impl_->retry != nullptr) impl_->api()->time_free(impl_->retry);
      impl_->retry = nullptr;
      // Open questions go unanswered: nothing reaches the owner once the connection is gone.
      for (const auto& a : impl_->asks) a->stop();
      impl_->asks.clear();
      impl_->context.reset();
    }
    impl_->loop.reset();
  }
  // From here, every closure still queued on the poster finds weakEvents expired.
  impl_->events.reset();
}

// A snapshot that does not wait for an attempt under way.
bool PulseConnection::isConnected() const {
  if (!impl_->loop) return false;
  const MainloopLock lock(impl_->loop.get());
  return impl_->link == Impl::Link::ready;
}

// Blocks the caller: first for a connection under way, then for the whole list, each within
// timeoutSeconds; `out` stays empty on any failure.
PulseStatus PulseConnection::sources(std::vector<PulseSourceInfo>& out) {
  out.clear();
  if (!impl_->loop) return {"pa_threaded_mainloop_new", PA_ERR_INTERNAL};
  const MainloopLock lock(impl_->loop.get());
  if (!impl_->ready()) return impl_->notConnected();
  // Lives on this stack frame; finish cancels the request on timeout, so the callback cannot run
  // once this frame is gone.
  struct List {
    std::vector<PulseSourceInfo> items;
    bool done = false;
    pa_threaded_mainloop* loop;
  } list{{}, false, impl_->loop.get()};
  const PulseStatus status = impl_->finish(
      "pa_context_get_source_info_list",
      pa_context_get_source_info_list(
          impl_->context.get(),
          [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* l = static_cast<List*>(self);
            if (eol == 0 && info != nullptr) {
              l->items.push_back(toInfo(*info));
              return;
            }
            // eol > 0 is the normal end of the list; eol < 0 is an error that leaves done false,
            // so finish reports the context's error once the operation ends.
            l->done = eol > 0;
            pa_threaded_mainloop_signal(l->loop, 0);
          },
          &list),
      [&] { return list.done; });
  if (status.isOk()) out = std::move(list.items);
  return status;
}

// Fetches the whole list and picks by index; a source that is not in the list yields
// PA_ERR_NOENTITY.
PulseStatus PulseConnection::source(std::uint32_t index, PulseSourceInfo& out) {
  std::vector<PulseSourceInfo> all;
  if (PulseStatus status = sources(all); !status.isOk()) return status;
  for (PulseSourceInfo& info : all) {
    if (info.index == index) {
      out = std::move(info);
      return PulseStatus::ok();
    }
  }
  return {"pa_context_get_source_info_list", PA_ERR_NOENTITY};
}

// Asks the server live, unlike knownDefaultSourceName; a server without a default source gives ok
// and nullopt.
PulseStatus PulseConnection::defaultSourceName(std::optional<std::string>& out) {
  out.reset();
  if (!impl_->loop) return {"pa_threaded_mainloop_new", PA_ERR_INTERNAL};
  const MainloopLock lock(impl_->loop.get());
  if (!impl_->ready()) return impl_->notConnected();
  struct Read {
    std::optional<std::string> name;
    bool done = false;
    pa_threaded_mainloop* loop;
  } read{{}, false, impl_->loop.get()};
  const PulseStatus status = impl_->finish(
      "pa_context_get_server_info",
      pa_context_get_server_info(
          impl_->context.get(),
          [](pa_context*, const pa_server_info* info, void* self) {
            auto* r = static_cast<Read*>(self);
            if (info != nullptr && info->default_source_name != nullptr) r->name = info->default_source_name;
            r->done = true;
            pa_threaded_mainloop_signal(r->loop, 0);
          },
          &read),
      [&] { return read.done; });
  if (status.isOk()) out = std::move(read.name);
  return status;
}

// Never waits or talks to the server: returns the cache kept by onReadyServerInfo and
// onServerInfo, and fails whenever the link is not ready at that moment.
PulseStatus PulseConnection::knownDefaultSourceName(std::optional<std::string>& out) const {
  out.reset();
  if (!impl_->loop) return {"pa_threaded_mainloop_new", PA_ERR_INTERNAL};
  const MainloopLock lock(impl_->loop.get());
  if (impl_->link != Impl::Link::ready) return impl_->notConnected();
  out = impl_->defaultSource;
  return PulseStatus::ok();
}

// Never blocks, and never answers inline: the answer goes through the poster.
void PulseConnection::askDefaultSourceName(SourceNameAnswer answered) {
  if (!impl_->loop) {
    // Even without a loop the failure is posted rather than called inline, so the caller sees one
    // delivery path.
    impl_->poster([answered = std::move(answered)] { answered({"pa_threaded_mainloop_new", PA_ERR_INTERNAL}, std::nullopt); });
    return;
  }
  const MainloopLock lock(impl_->loop.get());
  impl_->ask(std::move(answered));
}

struct PulseRecordStream::Impl {
  using Ended = std::function<void(const PulseStatus&, bool)>;

  pa_threaded_mainloop* loop;  // not owned; the connection's
  PulseConnection::Poster poster;
  PulseConnection::RecordSink sink;
  // Held by the stream object only: a posted `ended` that finds it gone does nothing.
  std::shared_ptr<Ended> ended;
  StreamPtr stream;
  pa_time_event* deadline = nullptr;
  // The requested rate; onState ends the stream when the server's rate differs.
  std::uint32_t rate = 0;
  // Loop lock.
  bool ready = false;
  // ready: the server's format was accepted. over: end() has run; later calls to it do nothing.
  bool over = false;

  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

  void cancelDeadline() {
    if (deadline != nullptr) api()->time_free(deadline);
    deadline = nullptr;
  }

  // Loop lock held. The first end only; the stream stops recording.
  void end(PulseStatus status) {
    if (over) return;
    over = true;
    // `started` tells the handler whether audio could have flowed before the end.
    const bool started = ready;
    ready = false;
    cancelDeadline();
    // Weak capture: once the stream object resets `ended`, a queued end does nothing; an empty
    // std::function is skipped too.
    poster([weak = std::weak_ptr(ended), status = std::move(status), started] {
      if (const std::shared_ptr<Ended> handler = weak.lock(); handler && *handler) (*handler)(status, started);
    });
  }

  static void onState(pa_stream* s, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY && !impl->ready && !impl->over) {
      const pa_sample_spec* actual = pa_stream_get_sample_spec(s);
      // Recording goes on only in the exact format asked for, float32 little-endian mono at the
      // requested rate; anything the server substituted ends the stream as unsupported.
      if (actual == nullptr || actual->format != PA_SAMPLE_FLOAT32LE || actual->channels != 1 ||
          actual->rate != impl->rate) {
        impl->end({"pa_stream_get_sample_spec", PA_ERR_NOTSUPPORTED});
        // The stream then reaches terminated; that callback finds ready false and `over` set, so
        // neither the sink nor end() acts again.
        pa_stream_disconnect(s);
        return;
      }
      impl->ready = true;
      impl->cancelDeadline();
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      // A failure after ready also reaches the sink; the step named tells connect-time failures
      // from later ones, and a code of 0 becomes PA_ERR_NOENTITY.
      const int code = pa_context_errno(pa_stream_get_context(s));
      if (impl->ready && impl->sink.failure) impl->sink.failure(code);
      impl->end({impl->ready ? "pa_stream_get_state" : "pa_stream_connect_record", code != 0 ? code : PA_ERR_NOENTITY});
    }
  }

  static void onDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // The stream did not become ready within timeoutSeconds; cancelDeadline frees this event and
    // clears the field, so the destructor does not free it again.
    impl->cancelDeadline();
    impl->end({"pa_stream_connect_record", PA_ERR_TIMEOUT});
    pa_stream_disconnect(impl->stream.get());
  }

  static void onRead(pa_stream* s, std::size_t, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // Drains all readable data in one callback; each peeked fragment must be dropped before the
    // next peek.
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0) {
        impl->sink.failure(pa_context_errno(pa_stream_get_context(s)));
        return;
      }
      // Zero bytes means nothing more is buffered.
      if (bytes == 0) return;
      if (data == nullptr) {
        impl->sink.failure(PA_ERR_NODATA);  // a hole: audio the server lost
      } else {
        // The samples point into the server's buffer and are valid only until the drop below; 1280
        // bytes give 320 samples.
        impl->sink.samples({static_cast<const float*>(data), bytes / sizeof(float)});
      }
      pa_stream_drop(s);
    }
  }

  // An overflow means captured audio was lost, reported to the sink as PA_ERR_TOOLARGE.
  static void onOverflow(pa_stream*, void* self) { static_cast<Impl*>(self)->sink.failure(PA_ERR_TOOLARGE); }
};

// Does not wait for the link. On success it arms a connect deadline and returns a stream object
// that owns the Impl whose address every callback carries.
PulseStatus PulseConnection::record(const std::string& source, std::uint32_t rate, RecordSink sink,
                                    std::unique_ptr<PulseRecordStream>& out) {
  out.reset();
  if (!impl_->loop) return {"pa_threaded_mainloop_new", PA_ERR_INTERNAL};
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
  // A rate the library rejects as invalid, such as 0, fails before the loop is touched.
  if (pa_sample_spec_valid(&spec) == 0) return {"pa_stream_new", PA_ERR_NOTSUPPORTED};
  const MainloopLock lock(impl_->loop.get());
  // No wait for a connection under way: the press that asks must not stall.
  if (impl_->link != Impl::Link::ready) return impl_->notConnected();
  auto stream = std::make_unique<PulseRecordStream::Impl>();
  stream->loop = impl_->loop.get();
  stream->poster = impl_->poster;
  // `ended` is moved into the shared holder before the sink is stored, so only the shared copy is
  // ever called.
  stream->ended = std::make_shared<PulseRecordStream::Impl::Ended>(std::move(sink.ended));
  stream->sink = std::move(sink);
  stream->rate = rate;
  stream->stream.reset(pa_stream_new(impl_->context.get(), "Microphone", &spec, nullptr));
  // On each early return the unique_ptr frees the Impl along with any stream it holds.
  if (!stream->stream) return {"pa_stream_new", pa_context_errno(impl_->context.get())};
  pa_stream* s = stream->stream.get();
  pa_stream_set_state_callback(s, &PulseRecordStream::Impl::onState, stream.get());
  pa_stream_set_read_callback(s, &PulseRecordStream::Impl::onRead, stream.get());
  pa_stream_set_overflow_callback(s, &PulseRecordStream::Impl::onOverflow, stream.get());
  pa_buffer_attr attr;
  // -1 leaves these lengths to the server; only fragsize is set, to about 20 ms of audio per read.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  // The server's own move to another source, when this one goes, drops what the new source
  // hears while the server is busy moving it: the stream ends instead.
  if (pa_stream_connect_record(s, source.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
    return {"pa_stream_connect_record", pa_context_errno(impl_->context.get())};
  // The deadline is armed only after the connect request succeeded; onState cancels it once the
  // stream is ready.
  timeval when;
  pa_gettimeofday(&when);
  pa_timeval_add(&when, toUsec(impl_->options.timeoutSeconds));
  stream->deadline = impl_->api()->time_new(impl_->api(), &when, &PulseRecordStream::Impl::onDeadline, stream.get());
  out = std::make_unique<PulseRecordStream>(std::move(stream));
  return PulseStatus::ok();
}

PulseRecordStream::PulseRecordStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Under the lock, no callback runs while the deadline and stream go; resetting `ended` silences
// any end already queued on the poster.
PulseRecordStream::~PulseRecordStream() {
  const MainloopLock lock(impl_->loop);
  impl_->cancelDeadline();
  impl_->stream.reset();
  impl_->ended.reset();
}

std::uint32_t PulseRecordStream::rate() const { return impl_->rate; }

struct PulsePlaybackStream::Impl {
  // The destructor reaches the loop through this, so a playback must be destroyed before its
  // connection.
  PulseConnection::Impl* connection;  // not owned
  std::string name;
  pa_sample_spec spec;
  std::vector<float> samples;
  // Loop lock.
  StreamPtr stream;
  OperationPtr drain;
  // Index of the next sample to write.
  std::size_t offset = 0;
  bool playing = false;
  float gain = 1;

  pa_threaded_mainloop* loop() const { return connection->loop.get(); }

  // Drops the reference to an operation whose outcome is not awaited.
  static void release(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
  }

  bool streamReady() const { return stream && pa_stream_get_state(stream.get()) == PA_STREAM_READY; }

  void cancelDrain() {
    if (drain && pa_operation_get_state(drain.get()) == PA_OPERATION_RUNNING) pa_operation_cancel(drain.get());
    drain.reset();
  }

  void dropStream() {
    cancelDrain();
    stream.reset();
  }

  // Called when a connection attempt ends: on success a play still wanted resumes, otherwise it is
  // given up.
  void settled(bool isReady) {
    if (isReady && playing) {
      start();
    } else {
      playing = false;
    }
  }

  void start() {
    // A stream of a context that is gone (the server restarted) never becomes ready again.
    if (stream && (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())) ||
                   pa_stream_get_context(stream.get()) != connection->context.get())) {
      // A failed stream, or one from an earlier context, is dropped so a new one can be opened.
      dropStream();
    }
    // A stream that cannot be opened abandons the play.
    if (!stream && !open()) {
      playing = false;
      return;
    }
    if (!streamReady()) return;  // its state callback starts it
    // Uncorks in case an earlier drain corked the stream, then fills what the server will take
    // now.
    release(pa_stream_cork(stream.get(), 0, nullptr, nullptr));
    write(pa_stream_writable_size(stream.get()));
  }

  bool open() {
    const pulse::ProplistPtr properties(pa_proplist_new());
    // The event media role marks the stream as a short cue.
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "event");
    stream.reset(pa_stream_new_with_proplist(connection->context.get(), name.c_str(), &spec, nullptr, properties.get()));
    if (!stream) return false;
    pa_stream_set_state_callback(stream.get(), &Impl::onState, this);
    pa_stream_set_write_callback(stream.get(), &Impl::onWrite, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // Target buffer of 50 ms: at 48000 Hz mono float that is 2400 frames, 9600 bytes.
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50'000, &spec));
    attributes.prebuf = 0;  // start at once: a cue may be shorter than any prebuffer
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // A null device lets the server pick its default sink.
    if (pa_stream_connect_playback(stream.get(), nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      stream.reset();
      return false;
    }
    return true;
  }

  void write(std::size_t bytes) {
    if (!playing || !streamReady()) return;
    // Bounded by what the server asks for and what is left: 4096 bytes with 500 samples left
    // writes 500 samples, not 1024.
    std::size_t frames = std::min(bytes / sizeof(float), samples.size() - offset);
    if (frames == 0) return;
    void* buffer = nullptr;
    std::size_t granted = frames * sizeof(float);
    // The server may grant less than asked, so the frame count shrinks to fit.
    if (pa_stream_begin_write(stream.get(), &buffer, &granted) < 0 || buffer == nullptr) return;
    frames = std::min(frames, granted / sizeof(float));
    auto* out = static_cast<float*>(buffer);
    for (std::size_t i = 0; i < frames; ++i) out[i] = samples[offset + i] * gain;
    pa_stream_write(stream.get(), buffer, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    offset += frames;
    if (offset == samples.size()) {
      // Played out: pause the stream once the server has it all.
      playing = false;
      cancelDrain();
      // onDrained corks the stream once the server has played out everything written.
      drain.reset(pa_stream_drain(stream.get(), &Impl::onDrained, this));
    }
  }

  static void onState(pa_stream* s, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // State changes are ignored when no play is wanted.
    if (!impl->playing) return;
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
      impl->write(pa_stream_writable_size(s));
    } else if (!PA_STREAM_IS_GOOD(state)) {
      // The server went away under the sound: it plays on the next connection.
      if (impl->connection->link == PulseConnection::Impl::Link::ready) {
        // The link is still up, so only this stream failed, and the play is dropped.
        impl->playing = false;
      } else {
        // The link is down: the cue starts over from its first sample when the next attempt
        // settles the waiting list.
        impl->offset = 0;
        impl->connection->await(impl);
      }
    }
  }

  static void onWrite(pa_stream*, std::size_t bytes, void* self) { static_cast<Impl*>(self)->write(bytes); }

  static void onDrained(pa_stream* s, int success, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // Corks only when no new play began and this is still the current stream, so a drain that
    // finishes late cannot pause a replay.
    if (success != 0 && !impl->playing && impl->stream.get() == s) release(pa_stream_cork(s, 1, nullptr, nullptr));
  }
};

void PulseConnection::Impl::settle(bool isReady) {
  // Swapping empties `waiting` before the walk, so a playback that calls await during it lands in
  // the fresh list.
  std::vector<PulsePlaybackStream::Impl*> settled;
  settled.swap(waiting);
  for (PulsePlaybackStream::Impl* playback : settled) playback->settled(isReady);
}

// Returns null for a missing loop or an invalid rate; no server stream exists until the first
// play.
std::unique_ptr<PulsePlaybackStream> PulseConnection::playback(std::string name, std::uint32_t rate,
                                                               std::vector<float> samples) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
  if (!impl_->loop || pa_sample_spec_valid(&spec) == 0) return nullptr;
  auto playback = std::make_unique<PulsePlaybackStream::Impl>();
  playback->connection = impl_.get();
  playback->name = std::move(name);
  playback->spec = spec;
  playback->samples = std::move(samples);
  return std::make_unique<PulsePlaybackStream>(std::move(playback));
}

PulsePlaybackStream::PulsePlaybackStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PulsePlaybackStream::~PulsePlaybackStream() {
  const MainloopLock lock(impl_->loop());
  // Forgetting first means no later settle reaches this Impl once it is destroyed.
  impl_->connection->forget(impl_.get());
  impl_->dropStream();
}

void PulsePlaybackStream::play(float gain) {
  const MainloopLock lock(impl_->loop());
  // The gain is kept within 0 to 1: 1.5 becomes 1, and -0.2 becomes 0.
  impl_->gain = std::clamp(gain, 0.0f, 1.0f);
  // Every play starts the cue from its first sample.
  impl_->offset = 0;
  impl_->playing = true;
  if (impl_->connection->link == PulseConnection::Impl::Link::ready) {
    impl_->start();
  } else {
    // While the link is not ready, the play waits; if that attempt fails, settle drops it.
    impl_->connection->await(impl_.get());
  }
}

void PulsePlaybackStream::stop() {
  const MainloopLock lock(impl_->loop());
  // Removes a waiting play too, so a connection that comes up later does not start it.
  impl_->connection->forget(impl_.get());
  impl_->playing = false;
  impl_->cancelDrain();
  if (!impl_->streamReady()) return;
  // The flush discards what the server still holds, then the cork pauses; the stream is kept for
  // the next play.
  Impl::release(pa_stream_flush(impl_->stream.get(), nullptr, nullptr));
  Impl::release(pa_stream_cork(impl_->stream.get(), 1, nullptr, nullptr));
}

}  // namespace quorvel
