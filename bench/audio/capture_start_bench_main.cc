// quorvel_capture_start_bench [benchmark flags]
//
// Press to first sample: from the capture's start (the hotkey press, default settings: the
// microphone is opened for each dictation) to the first 16 kHz sample in its buffer, on a
// private sound server, on an idle machine and with every core busy. The floor is the sound
// server's own latency for a plain record stream of the same source and fragment size: from
// connecting it to its first block, through plain libpulse. Also the time the start call holds
// its caller (the GUI thread).
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "app/audio/microphone_capture.h"
#include "app/desktop/desktop_sound.h"
#include "app/support/qt_scheduler.h"
#include "support/busy_cores.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waiting for the sample, not timing it: the audio thread stamps its arrival.
void waitForFirstSample(const MicrophoneCapture& capture, Clock::time_point since) {
  while (capture.buffer().count() == 0 && msSince(since) < 10'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The server and the app's capture over it, once for the whole run.
struct Scene {
  Scene()
      : scheduler(&context),
        system(scheduler, {daemon.server(), LidSwitch(lidRoot.path())}),
        capture(system.microphoneDevices(), system.microphoneInput(), system.microphoneEvents(), scheduler) {
    capture.setSetting(QuorvelConfig::Microphone::system);
    capture.prepare();
    // A fresh server's first stream waits for its null sink's start-up block, seconds long; a
    // microphone has none.
    (void)capture.start();
    waitForFirstSample(capture, Clock::now());
    (void)capture.stop();
  }
  test::PulseDaemon daemon;
  test::TempDir lidRoot;
  QObject context;
  QtScheduler scheduler;
  DesktopSound system;
  MicrophoneCapture capture;
};

// Made in main, after the application object, and gone before it.
std::unique_ptr<Scene> theScene;

Scene& scene() { return *theScene; }

// A plain libpulse client: one context on a threaded loop, one record stream per measurement.
class PlainRecorder {
 public:
  explicit PlainRecorder(const std::string& server) : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "floor");
    pa_context_set_state_callback(context_, [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); }, loop_);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop_);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    pa_threaded_mainloop_unlock(loop_);
  }
  ~PlainRecorder() {
    pa_threaded_mainloop_stop(loop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  // Milliseconds from connecting a stream to its first block.
  double firstBlockMs(const char* source) {
    pa_threaded_mainloop_lock(loop_);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    pa_stream* stream = pa_stream_new(context_, "floor", &spec, nullptr);
    first_.reset();
    pa_stream_set_read_callback(stream, &PlainRecorder::onRead, this);
    pa_buffer_attr attr;
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    const Clock::time_point start = Clock::now();
    pa_stream_connect_record(stream, source, &attr, PA_STREAM_ADJUST_LATENCY);
    while (!first_) pa_threaded_mainloop_wait(loop_);
    const double ms = std::chrono::duration<double, std::milli>(*first_ - start).count();
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(loop_);
    return ms;
  }

 private:
  static void onRead(pa_stream* s, std::size_t, void* self) {
    auto* r = static_cast<PlainRecorder*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      if (data != nullptr && !r->first_) r->first_ = Clock::now();
      pa_stream_drop(s);
    }
    pa_threaded_mainloop_signal(r->loop_, 0);
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::optional<Clock::time_point> first_;
};

void pressToFirstSample(benchmark::State& state, bool busy) {
  Scene& s = scene();
  PlainRecorder plain(s.daemon.server());
  std::optional<test::BusyCores> cores;
  if (busy) cores.emplace();
  double oursMs = 0, floorMs = 0, startCallMs = 0, worstMs = 0;
  int heard = 0;
  for (auto _ : state) {
    const Clock::time_point press = Clock::now();
    if (s.capture.start()) {
      state.SkipWithError("the capture did not start");
      return;
    }
    startCallMs += msSince(press);
    waitForFirstSample(s.capture, press);
    (void)s.capture.stop();
    if (const std::optional<double> ms = s.capture.lastStartLatencyMs()) {
      oursMs += *ms;
      worstMs = std::max(worstMs, *ms);
      heard += 1;
    }
    floorMs += plain.firstBlockMs("vmic");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = heard > 0 ? oursMs / heard : -1;
  state.counters["ours_worst_ms"] = worstMs;
  state.counters["floor_ms"] = floorMs / n;
  state.counters["start_call_ms"] = startCallMs / n;
  state.counters["cores_busy"] = cores ? static_cast<double>(cores->count()) : 0;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  quorvel::bench::theScene = std::make_unique<quorvel::bench::Scene>();
  benchmark::RegisterBenchmark("press_to_first_sample/idle", [](benchmark::State& s) { quorvel::bench::pressToFirstSample(s, false); })
      ->Unit(benchmark::kMillisecond)->Iterations(30);
  benchmark::RegisterBenchmark("press_to_first_sample/busy_cores", [](benchmark::State& s) { quorvel::bench::pressToFirstSample(s, true); })
      ->Unit(benchmark::kMillisecond)->Iterations(30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quorvel::bench::theScene.reset();
  return 0;
}
