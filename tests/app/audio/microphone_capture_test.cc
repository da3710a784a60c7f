/*
 * Drives MicrophoneCapture against fake device lists, a fake input backend, fake device
 * notifications and a manually stepped scheduler. Results are checked through the buffer, the
 * capture gate, the backend's recorded opens and starts, and lines logged under the audio
 * category. Each fixture starts with two inputs: an internal microphone with id 80 and a headset
 * with id 95 that is the system default. Under the builtIn setting the capture records from 80,
 * and the headset can record beside it as a standby. Work the capture queues, such as rebuilds
 * after device notifications, runs only when a test calls runPending, so a test can fire several
 * events before any of them takes effect.
 */
#include "app/audio/microphone_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/manual_scheduler.h"
#include "fake_audio_devices.h"
#include "fake_input_backend.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

using Property = DeviceEvents::Property;

class MicrophoneCaptureTest : public testing::Test {
 protected:
  MicrophoneCaptureTest() : capture_(devices_, backend_, events_, scheduler_) {
    devices_.inputs = {test::internalMic(80), test::headset(95)};
    devices_.systemDefault = 95;
    // Only audio-category messages are kept, so logged and countLogged match capture lines alone.
    // The sink captures this fixture, so the destructor clears it to stop later tests from writing
    // into a freed log_.
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "audio") log_.push_back(r.message);
    });
  }
  ~MicrophoneCaptureTest() override { Logger::setSinkForTesting({}); }

  bool logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
  // Counting by prefix lets a test prove that one event, or one limit hit, produced exactly one
  // line of its kind.
  int countLogged(const std::string& prefix) const {
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  // Feeds the unit the backend holds as current, which is the one most recently opened.
  void deliver(std::vector<float> samples) { backend_.current()->deliver(samples); }

  test::FakeAudioDevices devices_;
  test::FakeInputBackend backend_;
  test::FakeDeviceEvents events_;
  ManualScheduler scheduler_{100};
  std::vector<std::string> log_;
  // Fields are built in declaration order, so capture_ comes last: it is built after the fakes and
  // scheduler whose references it takes, and destroyed before them.
  MicrophoneCapture capture_;
};

// At 300 seconds, both the buffer and the gate hold 300 × 16000 = 4,800,000 samples, and extending
// to 1200 s gives 19,200,000. A later request for 600 s leaves that limit in place, and an
// extension after stop changes nothing.
TEST_F(MicrophoneCaptureTest, LimitFollowsMaxSecondsAndOnlyRises) {
  capture_.setMaxSeconds(300);
  ASSERT_FALSE(capture_.start());
  EXPECT_EQ(capture_.buffer().capacity(), 4'800'000);
  EXPECT_EQ(capture_.gate().snapshot().limit, 4'800'000);
  capture_.extendLimit(1200);
  EXPECT_EQ(capture_.buffer().capacity(), 19'200'000);
  EXPECT_EQ(capture_.gate().snapshot().limit, 19'200'000);
  capture_.extendLimit(600);
  EXPECT_EQ(capture_.gate().snapshot().limit, 19'200'000);
  (void)capture_.stop();
  capture_.extendLimit(1800);
  EXPECT_EQ(capture_.gate().snapshot().limit, 19'200'000);
}

TEST_F(MicrophoneCaptureTest, LimitsOutsideTheSettingsRangeStayBounded) {
  // A negative, NaN or huge setting must still give a limit of at most 1801 s at 16000 samples per
  // second, which is 28,816,000 samples.
  for (const double seconds : {-5.0, std::nan(""), 1e12}) {
    capture_.setMaxSeconds(seconds);
    ASSERT_FALSE(capture_.start());
    EXPECT_LE(capture_.gate().snapshot().limit, 1801 * 16000) << seconds;
    (void)capture_.stop();
  }
}

TEST_F(MicrophoneCaptureTest, ARecordingAtItsLimitKeepsWhatFitsAndSaysSo) {
  // 4/16000 s is four samples at 16 kHz. Of six delivered, four are kept, and the limit line is
  // logged once even though two samples overflow.
  capture_.setMaxSeconds(1.0 / 16000 * 4);  // four samples
  ASSERT_FALSE(capture_.start());
  deliver({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  const ZeroingSampleArray samples = capture_.stop();
  EXPECT_EQ(samples.size(), 4u);
  EXPECT_EQ(countLogged("microphone: the recording reached its limit"), 1);
}

TEST_F(MicrophoneCaptureTest, HeardCaptureLogsFirstSoundAndPeak) {
  capture_.prepare();
  ASSERT_FALSE(capture_.start());
  // Advancing the clock 0.120 s before the first block makes the start latency 120 ms. The ±0.5
  // block has an RMS of 0.5, and 20·log10(0.5) ≈ -6.0206 dBFS, which is logged rounded to -6.
  scheduler_.advance(0.120);
  deliver({0.5f, -0.5f, 0.5f, -0.5f});
  const ZeroingSampleArray samples = capture_.stop();
  EXPECT_EQ(samples.size(), 4u);
  ASSERT_TRUE(capture_.lastStartLatencyMs());
  EXPECT_NEAR(*capture_.lastStartLatencyMs(), 120, 1e-3);
  EXPECT_NEAR(capture_.lastPeakDBFS(), -6.0206, 1e-3);
  EXPECT_TRUE(logged("microphone: first sound 120 ms after the key"));
  EXPECT_TRUE(logged("microphone: peak -6 dBFS from Internal Microphone"));
  EXPECT_TRUE(logged("microphone: Internal Microphone (built-in; setting builtIn)"));
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 80u);
  EXPECT_FALSE(backend_.current()->running) << "outside low-latency mode the device stops";
}

TEST_F(MicrophoneCaptureTest, SilentCaptureReopensOnlyPastHalfASecond) {
  // After 0.4 s and 0.6 s of silence, only the longer one logs the reopen line. The expected open
  // count is the earlier count, plus one when this is the first start of the unprepared capture,
  // plus one for a reopen. The second start adds no open of its own.
  for (const double seconds : {0.4, 0.6}) {
    log_.clear();
    // Opens of the chosen device: a standby opens the other one while the capture runs.
    const auto opens = std::count(backend_.opened.begin(), backend_.opened.end(), 80u);
    ASSERT_FALSE(capture_.start());
    scheduler_.advance(seconds);
    (void)capture_.stop();
    // With no sound there is no start latency, and the peak sits at the -120 floor.
    EXPECT_FALSE(capture_.lastStartLatencyMs());
    EXPECT_EQ(capture_.lastPeakDBFS(), -120);
    const bool reopened = logged("microphone: 0 render errors (last 0), sound no; reopening it");
    EXPECT_EQ(reopened, seconds > 0.5) << seconds;
    ASSERT_FALSE(capture_.start());
    EXPECT_EQ(std::count(backend_.opened.begin(), backend_.opened.end(), 80u), opens + (opens == 0 ? 1 : 0) + (reopened ? 1 : 0))
        << seconds;
    (void)capture_.cancel();
  }
}

TEST_F(MicrophoneCaptureTest, NoDeviceLogsNoneAndStartFails) {
  devices_.inputs.clear();
  devices_.systemDefault.reset();
  const std::optional<AudioError> error = capture_.start();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, AudioError::noMicrophone());
  EXPECT_EQ(error->description(), "No microphone is available.");
  EXPECT_FALSE(capture_.isCapturing());
  EXPECT_FALSE(capture_.gate().snapshot().open);
  EXPECT_TRUE(logged("no audio input device"));
}

TEST_F(MicrophoneCaptureTest, OneRenderFailureReopensAndTheCountStartsAgain) {
  // In low-latency mode, a single render failure during a capture that did hear sound still causes
  // a reopen. The replacement unit runs at once and its failure count starts at zero.
  capture_.setLowLatency(true);
  capture_.prepare();
  ASSERT_FALSE(capture_.start());
  deliver({0.2f});
  backend_.current()->renderFailures.record(16);
  (void)capture_.stop();
  EXPECT_TRUE(logged("microphone: 1 render errors (last 16), sound yes; reopening it"));
  ASSERT_TRUE(backend_.current());
  EXPECT_TRUE(backend_.current()->running) << "low latency reopens at once";
  EXPECT_EQ(backend_.current()->renderFailures.take().count, 0);
}

TEST_F(MicrophoneCaptureTest, StartFailureLeavesNothingOpen) {
  // The backend's start error becomes the description, with its call name and code. No unit is
  // left, the gate stays closed, and clearing the error lets the next start succeed.
  backend_.startError = AudioError::server("pa_stream_connect_record", 5);
  const std::optional<AudioError> error = capture_.start();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), "The microphone could not be opened (pa_stream_connect_record: 5).");
  EXPECT_FALSE(capture_.isCapturing());
  EXPECT_FALSE(capture_.gate().snapshot().open);
  EXPECT_FALSE(backend_.current()) << "the unit was dropped";
  backend_.startError.reset();
  EXPECT_FALSE(capture_.start()) << "the next start tries again";
}

TEST_F(MicrophoneCaptureTest, LowLatencyKeepsTheDeviceRunningBetweenCaptures) {
  // With low latency, prepare starts the unit once and it keeps running after stop. Blocks
  // delivered while the gate is closed are dropped, and the next start reuses the running unit
  // without a second start.
  capture_.setLowLatency(true);
  capture_.prepare();
  EXPECT_EQ(backend_.starts, 1);
  ASSERT_FALSE(capture_.start());
  deliver({0.3f});
  (void)capture_.stop();
  EXPECT_TRUE(backend_.current()->running);
  deliver({0.3f});  // gate closed: dropped
  EXPECT_EQ(capture_.buffer().count(), 0);
  ASSERT_FALSE(capture_.start());
  EXPECT_EQ(backend_.starts, 1) << "no second start";
  deliver({0.3f});
  EXPECT_EQ(capture_.stop().size(), 1u);
}

TEST_F(MicrophoneCaptureTest, LowLatencyOffStopsWhenIdleAtOnceAndOtherwiseAtTheEnd) {
  // Turning low latency off while idle stops the unit at once. Turning it off mid-capture leaves
  // the unit running until the stop.
  capture_.setLowLatency(true);
  capture_.prepare();
  capture_.setLowLatency(false);
  EXPECT_FALSE(backend_.current()->running);

  capture_.setLowLatency(true);
  ASSERT_FALSE(capture_.start());
  capture_.setLowLatency(false);
  EXPECT_TRUE(backend_.current()->running);
  deliver({0.3f});
  (void)capture_.stop();
  EXPECT_FALSE(backend_.current()->running);
}

TEST_F(MicrophoneCaptureTest, DeviceNotificationsInOneTurnMergeIntoOneForcedRebuild) {
  // Five notifications of four kinds arrive before runPending, yet they produce a single log line
  // and exactly one new open.
  capture_.prepare();
  events_.fire(Property::defaultInput);
  events_.fire(Property::alive, 80);
  events_.fire(Property::deviceList);
  events_.fire(Property::nominalRate, 80);
  events_.fire(Property::defaultInput);
  const std::size_t opens = backend_.opened.size();
  scheduler_.runPending();
  EXPECT_EQ(countLogged("audio input: "), 1);
  EXPECT_TRUE(logged("audio input: the device changed; reopening the microphone"));
  EXPECT_EQ(backend_.opened.size(), opens + 1);
}

// With builtIn and both inputs present, start and runPending make 80 live and 95 the standby. When
// the live unit ends after having recorded, the standby takes over with no new open and no
// interruption report. The selection moves to the headset with the noBuiltIn fallback because the
// internal microphone has left the list.
TEST_F(MicrophoneCaptureTest, ADeviceThatGoesMidCaptureHandsOverToTheStandbyWithNothingItHeardLost) {
  std::vector<MicrophoneSelection> told;
  std::vector<AudioError> interruptions;
  capture_.setOnSelectionChange([&](const MicrophoneSelection& s) { told.push_back(s); });
  capture_.setOnInterruption([&](const AudioError& e) { interruptions.push_back(e); });
  capture_.prepare();
  ASSERT_FALSE(capture_.start());
  scheduler_.runPending();
  test::FakeInputBackend::Unit* const live = backend_.on(80);
  test::FakeInputBackend::Unit* const standby = backend_.on(95);
  ASSERT_TRUE(live && standby) << "the headset records beside the internal microphone";
  EXPECT_TRUE(standby->running);
  live->deliver(std::vector<float>{0.1f, 0.2f});
  // The live stream's next block covers this, but for the newest half fragment.
  standby->deliver(std::vector<float>(InputRelay::kOverlapSamples + 40, 0.9f));
  live->deliver(std::vector<float>{0.3f});
  standby->deliver(std::vector<float>{0.4f, 0.5f});  // after the live stream's last block
  devices_.inputs.erase(devices_.inputs.begin());   // the internal microphone goes
  // The second argument says the unit had recorded before it ended.
  live->end(AudioError::server("pa_stream_get_state", 15), true);
  standby->deliver(std::vector<float>{0.6f});
  scheduler_.runPending();
  EXPECT_TRUE(logged("audio input: the device changed; recording goes on from USB Headset"));
  EXPECT_EQ(backend_.opened, (std::vector<std::uint32_t>{80, 95})) << "nothing reopened";
  EXPECT_TRUE(interruptions.empty());
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 95u);
  const ZeroingSampleArray samples = capture_.stop();
  const std::vector<float> all(samples.samples().begin(), samples.samples().end());
  // Expected order: the live stream's 0.1, 0.2 and 0.3, then only the newest kOverlapSamples of
  // the standby's long block, so its oldest 40 are dropped, then the standby's later 0.4, 0.5 and
  // 0.6.
  std::vector<float> expected = {0.1f, 0.2f, 0.3f};
  expected.insert(expected.end(), InputRelay::kOverlapSamples, 0.9f);
  expected.insert(expected.end(), {0.4f, 0.5f, 0.6f});
  EXPECT_EQ(all, expected);
  EXPECT_EQ(told.back().device->id, 95u);
  EXPECT_EQ(told.back().fallback, MicrophoneSelection::Fallback::noBuiltIn);
  EXPECT_EQ(events_.count(), 4u) << "two system listeners, two on the device recorded from now";
  EXPECT_EQ(backend_.units.size(), 1u) << "the standby went with the capture";
}

TEST_F(MicrophoneCaptureTest, ADeviceChosenMidCaptureTakesOverFromTheNextCapture) {
  // A setting change mid-capture is deferred. Unit 80 keeps recording and both samples are kept.
  // The new default 95 opens only when pending work runs after the stop, and the next start uses
  // it.
  capture_.prepare();
  ASSERT_FALSE(capture_.start());
  deliver({0.1f});
  capture_.setSetting(QuorvelConfig::Microphone::system);
  scheduler_.runPending();
  EXPECT_TRUE(logged("audio input: another device was chosen; the microphone changes after this recording"));
  ASSERT_TRUE(backend_.on(80));
  EXPECT_TRUE(backend_.on(80)->running) << "switching now would lose what is said meanwhile";
  deliver({0.2f});
  EXPECT_EQ(capture_.stop().size(), 2u);
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 80u);
  scheduler_.runPending();
  EXPECT_EQ(backend_.opened.back(), 95u);
  ASSERT_FALSE(capture_.start());
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 95u);
  (void)capture_.stop();
}

// Each case builds its own fakes so the standby exists only where the case asks for it, with 80 as
// the default that then disappears.
TEST_F(MicrophoneCaptureTest, AUnitThatEndsMidCaptureIsReplacedOrReportedAsAnInterruption) {
  struct Case {
    const char* name;
    bool started;      // the unit had recorded before it ended
    bool standby;      // another device was recording beside it
    bool interrupted;  // sound was lost: the owner is told, once
  };
  const std::vector<Case> cases = {
      {"its device went, the standby takes over", true, true, false},
      {"its device went with nothing beside it", true, false, true},
      {"it never started", false, true, true},
  };
  for (const Case& c : cases) {
    test::FakeAudioDevices devices;
    devices.inputs = {test::internalMic(80)};
    if (c.standby) devices.inputs.push_back(test::headset(95));
    devices.systemDefault = 80;
    test::FakeInputBackend backend;
    test::FakeDeviceEvents events;
    ManualScheduler scheduler{100};
    MicrophoneCapture capture(devices, backend, events, scheduler);
    std::vector<AudioError> interruptions;
    capture.setOnInterruption([&](const AudioError& e) { interruptions.push_back(e); });
    capture.prepare();
    ASSERT_FALSE(capture.start()) << c.name;
    scheduler.runPending();
    backend.on(80)->deliver(std::vector<float>{0.1f, 0.1f});
    if (c.standby) backend.on(95)->deliver(std::vector<float>{0.1f});  // heard beside it
    devices.inputs.erase(devices.inputs.begin());
    devices.systemDefault = c.standby ? std::optional<std::uint32_t>(95) : std::nullopt;
    backend.on(80)->end(AudioError::server("pa_stream_get_state", 6), c.started);
    scheduler.runPending();
    EXPECT_EQ(interruptions.size(), c.interrupted ? 1u : 0u) << c.name;
    EXPECT_TRUE(capture.isCapturing()) << c.name << ": the capture runs until it is stopped";
    if (c.standby && c.started) backend.on(95)->deliver(std::vector<float>{0.2f});
    // When the standby takes over, the four samples are 0.1 and 0.1 from the ended unit, then 0.1
    // and 0.2 from the standby. When sound was lost, only the ended unit's two samples remain.
    EXPECT_EQ(capture.stop().size(), c.interrupted ? 2u : 4u) << c.name << ": what was heard is kept";
  }
}

// The standby had delivered kWaitingSamples + 5 samples before the live unit ended. The handover
// still happens, but the loss is reported once, and the recording holds the live unit's one sample
// plus the newest kWaitingSamples.
TEST_F(MicrophoneCaptureTest, AStandbyThatWaitedTooLongStillTakesOverButTheLossIsReported) {
  std::vector<AudioError> interruptions;
  capture_.setOnInterruption([&](const AudioError& e) { interruptions.push_back(e); });
  capture_.prepare();
  ASSERT_FALSE(capture_.start());
  scheduler_.runPending();
  backend_.on(80)->deliver(std::vector<float>{0.1f});
  const std::vector<float> longer(InputRelay::kWaitingSamples + 5, 0.2f);
  backend_.on(95)->deliver(longer);
  backend_.on(80)->end(AudioError::server("pa_stream_get_state", 15), true);
  EXPECT_EQ(interruptions.size(), 1u);
  EXPECT_EQ(capture_.stop().size(), 1 + InputRelay::kWaitingSamples) << "the newest of what the standby heard";
}

TEST_F(MicrophoneCaptureTest, SettingChangesRebuildOnlyWhenPreparedAndDifferent) {
  // Before prepare, setting changes only update the router and queue nothing. Once prepared under
  // system, the capture opens 95. Setting system again queues nothing, while switching to builtIn
  // queues a rebuild that opens 80.
  capture_.setSetting(QuorvelConfig::Microphone::builtIn);
  capture_.setSetting(QuorvelConfig::Microphone::system);
  EXPECT_EQ(scheduler_.pendingCount(), 0u) << "not prepared: only the router changes";
  capture_.prepare();
  EXPECT_EQ(backend_.opened, (std::vector<std::uint32_t>{95}));
  capture_.setSetting(QuorvelConfig::Microphone::system);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
  capture_.setSetting(QuorvelConfig::Microphone::builtIn);
  scheduler_.runPending();
  EXPECT_TRUE(logged("audio input: another device was chosen; reopening the microphone"));
  EXPECT_EQ(backend_.opened.back(), 80u);
}

TEST_F(MicrophoneCaptureTest, AnInputThatComesAfterThePrepareIsOpenedOnTheListChange) {
  // With no inputs, prepare leaves hasInput false and start refuses with noMicrophone. A
  // device-list notification later finds both inputs, and under builtIn it opens the internal
  // microphone.
  const std::vector<AudioInputDevice> inputs = devices_.inputs;
  devices_.inputs.clear();
  devices_.systemDefault.reset();
  capture_.prepare();
  EXPECT_FALSE(capture_.hasInput());
  const std::optional<AudioError> early = capture_.start();
  ASSERT_TRUE(early) << "a press before any input is refused";
  EXPECT_EQ(*early, AudioError::noMicrophone());

  devices_.inputs = inputs;
  devices_.systemDefault = 95;
  events_.fire(Property::deviceList);
  scheduler_.runPending();
  EXPECT_TRUE(logged("audio input: an input device came; reopening the microphone"));
  EXPECT_TRUE(capture_.hasInput());
  ASSERT_FALSE(capture_.start());
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 80u);
  (void)capture_.stop();
}

// Under builtIn, a closed lid is noticed at the next start, which moves to the headset with the
// lidClosed fallback. After switching to system, opening the lid again causes no lid reopen.
TEST_F(MicrophoneCaptureTest, LidClosedBetweenDictationsReopensBeforeTheNextCapture) {
  capture_.prepare();
  devices_.lidClosed = true;
  ASSERT_FALSE(capture_.start());
  EXPECT_TRUE(logged("audio input: the lid changed; reopening the microphone"));
  EXPECT_EQ(capture_.lastMicrophone()->device->id, 95u);
  EXPECT_EQ(capture_.lastMicrophone()->fallback, MicrophoneSelection::Fallback::lidClosed);
  (void)capture_.stop();

  capture_.setSetting(QuorvelConfig::Microphone::system);
  scheduler_.runPending();
  log_.clear();
  devices_.lidClosed = false;
  ASSERT_FALSE(capture_.start());
  EXPECT_FALSE(logged("audio input: the lid changed; reopening the microphone"));
  (void)capture_.stop();
}

TEST_F(MicrophoneCaptureTest, NothingRunsAfterTheCaptureIsGone) {
  // Destroying a prepared capture while a rebuild is still queued must unregister every listener.
  // Running the queue afterwards must not reach the destroyed capture.
  auto capture = std::make_unique<MicrophoneCapture>(devices_, backend_, events_, scheduler_);
  capture->prepare();
  events_.fire(Property::deviceList);
  capture.reset();
  EXPECT_EQ(events_.count(), 0u) << "listeners unregistered";
  scheduler_.runPending();  // the queued rebuild finds no capture
}

}  // namespace
}  // namespace quorvel
