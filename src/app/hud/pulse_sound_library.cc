/*
 * Plays cue sounds through one PulseAudio threaded main loop that all sounds from a library share.
 * The Connection owns the loop and a single context, and it reconnects when a play finds the
 * context missing or failed. Every call that touches PulseAudio state holds the loop's lock
 * through Connection::Lock; the loop's callbacks run on its thread with that lock already held. A
 * PulseSound played before the context is ready queues as a Waiter and starts once the context
 * settles. After that it opens its own playback stream, writes its samples scaled by its gain as
 * the server asks for data, and corks the stream after draining.
 */
#include "app/hud/pulse_sound_library.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/wav_file.h"

namespace quorvel {

struct PulseSoundLibrary::Connection {
  // A sound whose play waits for the context to become ready.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void contextSettledLocked(bool ready) = 0;
  };

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Raw pointers, never owned. Each PulseSound removes itself in stop and in its destructor, under
  // the lock, so the list never keeps a destroyed sound.
  std::vector<Waiter*> waiting;

  // If the loop cannot be made or started, loop stays null. Lock then does nothing, and load
  // returns null for every sound. The lock is taken before connecting because the loop thread is
  // already running.
  Connection() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return;
    if (pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
      return;
    }
    Lock lock(*this);
    connectLocked();
  }

  // The context is dropped while holding the lock. The lock is released before the loop is stopped
  // and freed.
  ~Connection() {
    if (!loop) return;
    {
      Lock lock(*this);
      dropContextLocked();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // Scoped lock on the loop. It is a no-op when the connection has no loop.
  struct Lock {
    explicit Lock(Connection& connection) : loop(connection.loop) {
      if (loop) pa_threaded_mainloop_lock(loop);
    }
    ~Lock() {
      if (loop) pa_threaded_mainloop_unlock(loop);
    }
    pa_threaded_mainloop* loop;
  };

  void dropContextLocked() {
    if (!context) return;
    // The state callback is cleared first, so no state change of the dropped context reaches
    // onContextState. Waiting sounds stay queued for the next context.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // Asynchronous: the context becomes ready (or fails) on the loop's thread.
  void connectLocked() {
    dropContextLocked();
    pa_proplist* properties = pa_proplist_new();
    // Names the client to the server, and marks it as playing events.
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quorvel");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Quorvel", properties);
    pa_proplist_free(properties);
    if (!context) return;
    // Passes this as user data. The destructor drops the context before the Connection goes, so
    // the callback never sees a freed Connection.
    pa_context_set_state_callback(context, &Connection::onContextState, this);
    // Never start a sound server of our own.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  }

  // Plays that came while the context was connecting go on once it settles.
  static void onContextState(pa_context* context, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // Connecting, authorizing and naming are good states that are not ready, so they wait. Only
    // READY or a failed or terminated state settles the waiters.
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) return;
    std::vector<Waiter*> settled;
    // The list is emptied before anyone is notified. Each waiter queued so far hears once, and the
    // list starts clear for the next connection.
    settled.swap(connection->waiting);
    for (Waiter* waiter : settled) waiter->contextSettledLocked(state == PA_CONTEXT_READY);
  }

  void waitLocked(Waiter* waiter) {
    // A sound played twice while connecting is queued only once.
    if (std::find(waiting.begin(), waiting.end(), waiter) == waiting.end()) waiting.push_back(waiter);
    // Reconnects only when there is no context or it has failed. A context that is still
    // connecting is left alone.
    retryLocked();
  }

  void forgetLocked(Waiter* waiter) { std::erase(waiting, waiter); }

  bool readyLocked() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

  // A server that was missing may have started since.
  void retryLocked() {
    if (!loop) return;
    if (!context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) connectLocked();
  }
};

namespace {

// Float 32-bit little-endian mono at WAVFile's sample rate, the same form as the samples read from
// the file, so they are written without conversion.
constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, WAVFile::sampleRate, 1};

// Each sound holds a shared_ptr to the connection, so the loop lives as long as any sound does,
// even after the library is gone.
class PulseSound final : public Sound, private PulseSoundLibrary::Connection::Waiter {
 public:
  using Connection = PulseSoundLibrary::Connection;

  PulseSound(std::shared_ptr<Connection> connection, std::string name, std::vector<float> samples)
      : connection_(std::move(connection)), name_(std::move(name)), samples_(std::move(samples)) {}

  // Forgets the wait and drops the stream under the lock. This clears the stream's callbacks
  // before the object goes.
  ~PulseSound() override {
    Connection::Lock lock(*connection_);
    connection_->forgetLocked(this);
    dropStreamLocked();
  }

  // Leaving the wait list stops a pending play from starting later. Flush discards queued audio
  // and cork pauses the stream; neither operation is waited for.
  void stop() override {
    Connection::Lock lock(*connection_);
    connection_->forgetLocked(this);
    playing_ = false;
    if (!streamReadyLocked()) return;
    release(pa_stream_flush(stream_, nullptr, nullptr));
    release(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }

  void setVolume(double linear) override {
    Connection::Lock lock(*connection_);
    // Clamped to 0..1, so 1.5 plays at 1. The gain is applied as samples are written, so a change
    // reaches only samples not yet sent.
    gain_ = static_cast<float>(std::clamp(linear, 0.0, 1.0));
  }

  // Each play starts over from the first sample.
  void play() override {
    Connection::Lock lock(*connection_);
    offset_ = 0;
    playing_ = true;
    if (connection_->readyLocked()) {
      startLocked();
    } else {
      connection_->waitLocked(this);
    }
  }

 private:
  // When the context failed, the pending play is dropped instead of kept.
  void contextSettledLocked(bool ready) override {
    if (ready && playing_) {
      startLocked();
    } else {
      playing_ = false;
    }
  }

  void startLocked() {
    // A stream of a context that is gone (the server restarted) never becomes ready again.
    if (stream_ && (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ||
                    pa_stream_get_context(stream_) != connection_->context)) {
      dropStreamLocked();
    }
    // If no stream can be made, the play is given up.
    if (!stream_ && !openStreamLocked()) {
      playing_ = false;
      return;
    }
    if (!streamReadyLocked()) return;  // the state callback starts it
    // Uncorks the stream and writes at once as much as the server will take now.
    release(pa_stream_cork(stream_, 0, nullptr, nullptr));
    writeLocked(pa_stream_writable_size(stream_));
  }

  void dropStreamLocked() {
    if (!stream_) return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  // Drops only this code's reference to a PulseAudio operation; the operation is not waited for.
  static void release(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
  }

  bool streamReadyLocked() const { return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

  bool openStreamLocked() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    stream_ = pa_stream_new_with_proplist(connection_->context, name_.c_str(), &kSpec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseSound::onState, this);
    pa_stream_set_write_callback(stream_, &PulseSound::onWrite, this);
    // Fields set to -1 take the server's default. tlength asks for about 50 ms of buffered audio:
    // at the header's 16 kHz with 4-byte float frames, that is 800 frames, or 3200 bytes.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50'000, &kSpec));
    attributes.prebuf = 0;  // start at once: a cue may be shorter than any prebuffer
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // On failure the stream is released and stream_ cleared, so the next play tries a fresh one.
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      pa_stream_unref(stream_);
      stream_ = nullptr;
      return false;
    }
    return true;
  }

  // Writes the smaller of what the server asks for and what is left. For example, 3200 bytes asked
  // with 500 samples left gives 500 frames. The server may grant less room than asked, so the
  // count is cut to the granted size before copying.
  void writeLocked(std::size_t bytes) {
    if (!playing_ || !streamReadyLocked()) return;
    std::size_t frames = std::min(bytes / sizeof(float), samples_.size() - offset_);
    if (frames == 0) return;
    void* buffer = nullptr;
    std::size_t granted = frames * sizeof(float);
    if (pa_stream_begin_write(stream_, &buffer, &granted) < 0 || !buffer) return;
    frames = std::min(frames, granted / sizeof(float));
    auto* out = static_cast<float*>(buffer);
    for (std::size_t i = 0; i < frames; ++i) out[i] = samples_[offset_ + i] * gain_;
    pa_stream_write(stream_, buffer, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    offset_ += frames;
    // Once the last sample is sent, the drain callback corks the stream.
    if (offset_ == samples_.size()) {
      // Played out: pause the stream once the server has it all, so no silence keeps the
      // device busy.
      playing_ = false;
      release(pa_stream_drain(stream_, &PulseSound::onDrained, this));
    }
  }

  // Runs on the loop thread with the lock held. A sound that is not playing ignores stream state
  // changes.
  static void onState(pa_stream* stream, void* self) {
    auto* sound = static_cast<PulseSound*>(self);
    if (!sound->playing_) return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
      sound->writeLocked(pa_stream_writable_size(stream));
    } else if (!PA_STREAM_IS_GOOD(state)) {
      // The server went away under the cue: it plays on the next connection.
      if (sound->connection_->readyLocked()) {
        sound->playing_ = false;
      } else {
        sound->offset_ = 0;
        sound->connection_->waitLocked(sound);
      }
    }
  }

  static void onWrite(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseSound*>(self)->writeLocked(bytes); }

  // Corks only if the drain succeeded, no new play began meanwhile, and the stream is still this
  // sound's current one.
  static void onDrained(pa_stream* stream, int success, void* self) {
    auto* sound = static_cast<PulseSound*>(self);
    if (success && !sound->playing_ && sound->stream_ == stream) release(pa_stream_cork(stream, 1, nullptr, nullptr));
  }

  std::shared_ptr<Connection> connection_;
  std::string name_;
  std::vector<float> samples_;
  // Guarded by the connection's loop lock.
  pa_stream* stream_ = nullptr;
  // Index of the next sample to write, 0..samples_.size().
  std::size_t offset_ = 0;
  bool playing_ = false;
  float gain_ = 1.0f;
};

}  // namespace

PulseSoundLibrary::PulseSoundLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

PulseSoundLibrary::~PulseSoundLibrary() = default;

// Only a plain name of a file directly in the folder is accepted: an empty name, one containing
// '/', or one starting with '.' gives null. So do an unreadable or empty file.
std::unique_ptr<Sound> PulseSoundLibrary::load(std::string_view name) {
  if (folder_.empty() || name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') {
    return nullptr;
  }
  auto samples = WAVFile::readSamples(folder_ / (std::string(name) + ".wav"));
  if (!samples.isOk() || samples.value().empty()) return nullptr;
  // The connection is made on the first successful read and shared after that. A loop that failed
  // stays failed, and every later load returns null.
  if (!connection_) connection_ = std::make_shared<Connection>();
  if (!connection_->loop) return nullptr;
  return std::make_unique<PulseSound>(connection_, std::string(name), std::move(samples).value());
}

}  // namespace quorvel
