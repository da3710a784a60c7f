// The capture against a private sound server: what a virtual microphone hears comes out as
// 16 kHz samples, and device changes, unplugging and a dying server mid-capture keep what was
// recorded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "app/audio/microphone_capture.h"
#include "app/audio/microphone_choice.h"
#include "app/desktop/desktop_sound.h"
#include "app/support/qt_scheduler.h"
#include "platform/log/logger.h"
#include "support/busy_cores.h"
#include "support/pulse/live_feed.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(20);

// Keeps the GUI thread from its events until `done` holds; false after the hang guard.
template <typename Done>
bool waitWithoutEvents(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the GUI loop until `done` holds; false after the hang guard.
template <typename Done>
bool pumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<float> tone(double frequency, double seconds, double amplitude) {
  std::vector<float> out(static_cast<std::size_t>(48000 * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 48000));
  return out;
}

// Power of `frequency` in `samples` at 16 kHz (Goertzel), normalised by the length.
double power(std::span<const float> samples, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / 16000;
  double s1 = 0, s2 = 0;
  for (const float x : samples) {
    const double s = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(samples.size() * samples.size());
}

// The loud stretch of a recording: from the first to the last sample above `threshold`.
struct Stretch {
  std::size_t first = 0;
  std::size_t length = 0;
};
Stretch loudStretch(std::span<const float> all, float threshold = 0.1f) {
  std::size_t first = all.size(), last = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (std::abs(all[i]) > threshold) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first > last) return {};
  return {first, last - first + 1};
}

// The longest run of samples at or below `threshold`: a 440 Hz tone at 0.5 has only a sample
// or two near each zero crossing.
std::size_t longestQuietRun(std::span<const float> samples, float threshold = 0.1f) {
  std::size_t longest = 0, run = 0;
  for (const float x : samples) {
    run = std::abs(x) > threshold ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

class MicrophoneCapturePulseTest : public testing::Test {
 protected:
  MicrophoneCapturePulseTest()
      : scheduler_(&context_),
        system_(scheduler_, {daemon_.server(), LidSwitch(lidRoot_.path())}),
        capture_(system_.microphoneDevices(), system_.microphoneInput(), system_.microphoneEvents(), scheduler_) {
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "audio") log_.push_back(r.message);
    });
    capture_.setSetting(QuorvelConfig::Microphone::system);
    capture_.setOnInterruption([this](const AudioError& e) { interruptions_.push_back(e); });
    capture_.prepare();
  }
  ~MicrophoneCapturePulseTest() override { Logger::setSinkForTesting({}); }

  bool logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
  std::int64_t recorded() const { return capture_.buffer().count(); }
  // A fresh server's first stream waits for the null sink's start-up block, seconds long (a
  // microphone has none): one capture to its first sample gets that out of the way.
  bool warmUp() {
    if (capture_.start()) return false;
    const bool heard = recordMore(1);
    (void)capture_.stop();
    return heard;
  }
  // Waits until `samples` more have been recorded.
  bool recordMore(std::int64_t samples) {
    const std::int64_t target = recorded() + samples;
    return pumpUntil([&] { return recorded() >= target; });
  }

  test::PulseDaemon daemon_;
  test::TempDir lidRoot_;
  QObject context_;
  QtScheduler scheduler_;
  DesktopSound system_;
  std::vector<std::string> log_;
  std::vector<AudioError> interruptions_;
  MicrophoneCapture capture_;
};

TEST_F(MicrophoneCapturePulseTest, AToneComesOutAt16kHzWithItsLengthAndLevel) {
  // Silence first: a player that joins a running sink may lose its first tens of milliseconds.
  std::vector<float> played(48000 / 2, 0.0f);
  const std::vector<float> sound = tone(1000, 1.0, 0.5);
  played.insert(played.end(), sound.begin(), sound.end());
  const std::filesystem::path file = daemon_.writeRawFloat("tone.raw", played);
  ASSERT_FALSE(capture_.start());
  daemon_.playRawFloat(file);
  daemon_.waitForPlayers();
  ASSERT_TRUE(recordMore(3200));  // a fifth of a second of the silence after it
  const ZeroingSampleArray samples = capture_.stop();
  const std::span<const float> all = samples.samples();

  // The tone's stretch: from the first to the last sample of its level.
  std::size_t first = all.size(), last = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (std::abs(all[i]) > 0.1f) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, last) << "the tone arrived";
  const std::size_t length = last - first + 1;
  EXPECT_NEAR(static_cast<double>(length), 16000, 320) << "one second at 16 kHz, within a fragment";
  const std::span<const float> middle = all.subspan(first + 1600, length - 3200);
  double sum = 0;
  for (const float x : middle) sum += static_cast<double>(x) * x;
  EXPECT_NEAR(20 * std::log10(std::sqrt(sum / static_cast<double>(middle.size()))), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
  EXPECT_GT(power(middle, 1000), 1000 * power(middle, 1500)) << "still a 1 kHz tone";
  EXPECT_NEAR(capture_.lastPeakDBFS(), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
  ASSERT_TRUE(capture_.lastMicrophone());
  EXPECT_EQ(capture_.lastMicrophone()->device->name, "VirtualMic");
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) { return l.starts_with("microphone: first sound "); }));
}

TEST_F(MicrophoneCapturePulseTest, DefaultDeviceChangeMidCaptureMovesToTheNewDeviceAtTheNextCapture) {
  ASSERT_FALSE(capture_.start());
  ASSERT_TRUE(recordMore(1600));
  (void)daemon_.pactl({"set-default-source", "imic"});
  ASSERT_TRUE(pumpUntil([&] { return logged("audio input: another device was chosen; the microphone changes after this recording"); }));
  ASSERT_TRUE(recordMore(1600)) << "recording goes on from the device it began on";
  EXPECT_EQ(capture_.lastMicrophone()->device->name, "VirtualMic");
  EXPECT_GE(capture_.stop().size(), 3200u);
  ASSERT_TRUE(pumpUntil([&] { return logged("audio input: the device changed; reopening the microphone"); }));
  ASSERT_FALSE(capture_.start());
  EXPECT_EQ(capture_.lastMicrophone()->device->name, "InternalMic");
  ASSERT_TRUE(recordMore(1600));
  (void)capture_.stop();
}

TEST_F(MicrophoneCapturePulseTest, UnpluggedDeviceMidCaptureKeepsTheSamplesAndMovesOn) {
  ASSERT_FALSE(capture_.start());
  ASSERT_TRUE(recordMore(1600));
  ASSERT_TRUE(pumpUntil([&] { return capture_.standbyRecording(); }));
  daemon_.unloadModule(daemon_.moduleOfSource("vmic"));
  ASSERT_TRUE(pumpUntil([&] { return logged("audio input: the device changed; recording goes on from InternalMic"); }))
      << "the standby on the server's next default, which is also the one chosen, took over";
  ASSERT_TRUE(recordMore(1600));
  EXPECT_NE(capture_.lastMicrophone()->device->name, "VirtualMic");
  EXPECT_GE(capture_.stop().size(), 3200u);
}

TEST_F(MicrophoneCapturePulseTest, ServerKilledMidCaptureKeepsTheSamplesSoFar) {
  ASSERT_FALSE(capture_.start());
  ASSERT_TRUE(recordMore(1600));
  daemon_.kill();
  ASSERT_TRUE(pumpUntil([&] { return logged("microphone restart failed: No microphone is available."); }));
  const std::int64_t before = recorded();
  const ZeroingSampleArray samples = capture_.stop();
  EXPECT_EQ(static_cast<std::int64_t>(samples.size()), before);
  EXPECT_GE(samples.size(), 1600u);
  EXPECT_FALSE(capture_.isCapturing());
  EXPECT_EQ(interruptions_.size(), 1u) << "the owner was told the microphone stopped";
  EXPECT_TRUE(capture_.start().has_value()) << "no server: the next start reports no microphone";
}

TEST_F(MicrophoneCapturePulseTest, AToneThatBegins100msAfterThePressIsRecordedWholeWithEveryCoreBusy) {
  ASSERT_TRUE(warmUp());
  test::LiveFeed feed(daemon_.server(), "feed");
  const std::vector<float> sound = tone(1000, 0.5, 0.5);
  {
    const test::BusyCores busy;
    ASSERT_FALSE(capture_.start());  // the press
    feed.playAfter(0.1, sound);
    ASSERT_TRUE(pumpUntil([&] { return feed.idle(); }));
    ASSERT_TRUE(recordMore(3200)) << "and a fifth of a second after it";
  }
  const ZeroingSampleArray samples = capture_.stop();
  const Stretch heard = loudStretch(samples.samples());
  EXPECT_GT(heard.first, 16u) << "the recording was under way before the tone began";
  EXPECT_NEAR(static_cast<double>(heard.length), 8000, 160) << "the whole half second, within 10 ms";
}

// A source removed mid-recording. With `system` the capture goes on from the server's next
// default; with `builtIn` from the second internal microphone, while the server would carry a
// stream to its silent default.
struct Removal {
  const char* name;
  QuorvelConfig::Microphone setting;
  const char* removed;
  const char* next;
  bool silentDefault;  // the default source hears nothing
};
const std::vector<Removal> kRemovals = {
    {"the default goes", QuorvelConfig::Microphone::system, "vmic", "InternalMic", false},
    {"the internal microphone goes", QuorvelConfig::Microphone::builtIn, "imic", "SecondInternalMic", true},
};

struct Recorded {
  ZeroingSampleArray samples;
  std::string microphone;  // the one recording at the end
  std::vector<AudioError> interruptions;
};

// Every microphone hears the feed, which plays `sound` (48 kHz) from 0.2 s into a capture; the
// source goes 1 s into it, and the GUI thread, busy elsewhere as on a loaded desktop, hears of
// that only once the next microphone has heard 0.3 s more on its own.
void recordAcrossRemoval(const Removal& c, const std::vector<float>& sound, Scheduler& scheduler,
                         const std::filesystem::path& lidRoot, Recorded& out) {
  test::PulseDaemon daemon;
  (void)daemon.loadModule("module-remap-source",
                          "master=feed.monitor source_name=imic2 channels=1 source_properties=\"device.description="
                          "SecondInternalMic device.form_factor=internal\"");
  if (c.silentDefault) {
    (void)daemon.loadModule("module-null-source", "source_name=quiet description=Quiet");
    (void)daemon.pactl({"set-default-source", "quiet"});
  }
  DesktopSound system(scheduler, {daemon.server(), LidSwitch(lidRoot)});
  MicrophoneCapture capture(system.microphoneDevices(), system.microphoneInput(), system.microphoneEvents(), scheduler);
  capture.setOnInterruption([&](const AudioError& e) { out.interruptions.push_back(e); });
  capture.setSetting(c.setting);
  capture.prepare();
  const auto recorded = [&] { return capture.buffer().count(); };
  // A fresh server's first stream waits for the null sink's start-up block: get it out of the way.
  ASSERT_FALSE(capture.start());
  ASSERT_TRUE(pumpUntil([&] { return recorded() > 0; }));
  (void)capture.stop();

  test::LiveFeed feed(daemon.server(), "feed");
  ASSERT_FALSE(capture.start());
  feed.playAfter(0.2, sound);
  ASSERT_TRUE(pumpUntil([&] { return recorded() >= 16000 && capture.standbyRecording(); }));
  {
    const test::BusyCores busy;
    daemon.unloadModule(daemon.moduleOfSource(c.removed));
    ASSERT_TRUE(waitWithoutEvents([&] { return capture.standbyWaiting() >= 4800; }));
    ASSERT_TRUE(pumpUntil([&] { return feed.idle(); }));
    const std::int64_t target = recorded() + 3200;
    ASSERT_TRUE(pumpUntil([&] { return recorded() >= target; }));
  }
  out.microphone = capture.lastMicrophone()->device->name;
  out.samples = capture.stop();
}

TEST_F(MicrophoneCapturePulseTest, ASourceRemovedMidRecordingLosesNothingTheNextSourceHears) {
  for (const Removal& c : kRemovals) {
    Recorded got;
    // A continuous tone across the switch.
    recordAcrossRemoval(c, tone(440, 2.0, 0.5), scheduler_, lidRoot_.path(), got);
    ASSERT_FALSE(HasFatalFailure()) << c.name;
    EXPECT_EQ(got.microphone, c.next) << c.name;
    const Stretch heard = loudStretch(got.samples.samples());
    // A steady tone does not tell where the next source heard the same: the streams reach the
    // app a fragment (20 ms, 320 samples) at a time, so the hand-over is known to within one;
    // the relay keeps half a fragment more rather than lose it.
    const double lost = 32000 - static_cast<double>(heard.length);
    EXPECT_LE(lost, 320) << c.name << ": samples lost at the switch: " << lost;
    EXPECT_GE(lost, -640) << c.name << ": samples doubled at the switch: " << -lost;
    EXPECT_LE(longestQuietRun(got.samples.samples().subspan(heard.first, heard.length)), 16u)
        << c.name << ": no silence within the tone";
    EXPECT_TRUE(got.interruptions.empty()) << c.name;
  }
}

// Sound like speech for this purpose: tones between 150 Hz and 3 kHz that never line up again,
// known at any instant, so a recording can be compared with it to a fraction of a sample.
class Chord {
 public:
  Chord() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> frequency(150, 3000), phase(0, 2 * std::numbers::pi);
    for (Partial& p : partials_) p = {frequency(random), phase(random)};
  }
  double at(double seconds) const {
    double sum = 0;
    for (const Partial& p : partials_) sum += 0.03 * std::sin(2 * std::numbers::pi * p.frequency * seconds + p.phase);
    return sum;
  }
  std::vector<float> played(double seconds) const {
    std::vector<float> out(static_cast<std::size_t>(48000 * seconds));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(at(static_cast<double>(i) / 48000));
    return out;
  }
  // Where in `recording` (16 kHz) the chord began, to a fiftieth of a sample, judged by the
  // 0.1 s from `from`, near `guess`.
  double beginning(std::span<const float> recording, std::size_t from, double guess) const {
    const auto likeness = [&](double begin) {
      double product = 0, power = 0;
      for (std::size_t n = from; n < from + 1600 && n < recording.size(); ++n) {
        const double x = at((static_cast<double>(n) - begin) / 16000);
        product += x * recording[n];
        power += x * x;
      }
      return product / std::sqrt(power + 1e-12);
    };
    double best = guess, bestLikeness = likeness(guess);
    const auto tryAt = [&](double begin) {
      if (const double l = likeness(begin); l > bestLikeness) {
        best = begin;
        bestLikeness = l;
      }
    };
    for (double b = guess - 400; b <= guess + 400; b += 1) tryAt(b);
    const double coarse = best;
    for (double b = coarse - 1; b <= coarse + 1; b += 0.02) tryAt(b);
    return best;
  }

 private:
  struct Partial {
    double frequency;
    double phase;
  };
  std::array<Partial, 24> partials_;
};

TEST_F(MicrophoneCapturePulseTest, ASourceRemovedMidWordHandsOverExactToTheSample) {
  const Chord chord;
  for (const Removal& c : kRemovals) {
    Recorded got;
    recordAcrossRemoval(c, chord.played(2.0), scheduler_, lidRoot_.path(), got);
    ASSERT_FALSE(HasFatalFailure()) << c.name;
    EXPECT_EQ(got.microphone, c.next) << c.name;
    const std::span<const float> all = got.samples.samples();
    const Stretch heard = loudStretch(all, 0.05f);
    ASSERT_GT(heard.length, 28000u) << c.name;
    // The chord's first 0.2 s came from the first source, its last from the next one.
    const double before = chord.beginning(all, heard.first + 1600, static_cast<double>(heard.first));
    const double after = chord.beginning(all, heard.first + 28000, before);
    EXPECT_NEAR(after, before, 0.5) << c.name << ": samples doubled (negative: lost) at the switch: "
                                    << after - before;
    EXPECT_TRUE(logged(std::string("microphone: ") + c.next + " took over, placed to the sample by what both heard"))
        << c.name;
    EXPECT_TRUE(got.interruptions.empty()) << c.name;
  }
}

TEST(MicrophoneCaptureWithoutServer, StartSaysNoMicrophone) {
  test::TempDir dir;
  QObject context;
  QtScheduler scheduler(&context);
  DesktopSound system(scheduler, {"unix:" + (dir / "none").string(), LidSwitch(dir.path())});
  MicrophoneCapture capture(system.microphoneDevices(), system.microphoneInput(), system.microphoneEvents(), scheduler);
  capture.prepare();
  const std::optional<AudioError> error = capture.start();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, AudioError::noMicrophone());
  EXPECT_FALSE(capture.isCapturing());
}

TEST_F(MicrophoneCapturePulseTest, DevicesLeaveMonitorsOutAndTellBuiltInFromExternal) {
  const std::vector<AudioInputDevice> inputs = system_.microphoneDevices().inputDevices();
  ASSERT_EQ(inputs.size(), 2u) << "the sink's monitor is no microphone";
  const auto named = [&](const std::string& name) {
    return *std::find_if(inputs.begin(), inputs.end(), [&](const AudioInputDevice& d) { return d.name == name; });
  };
  EXPECT_FALSE(named("VirtualMic").isBuiltIn);
  EXPECT_TRUE(named("InternalMic").isBuiltIn);
  EXPECT_TRUE(named("InternalMic").isInternalMicrophone);
  const std::optional<std::uint32_t> fallback = system_.microphoneDevices().defaultInputDevice();
  EXPECT_EQ(fallback, named("VirtualMic").id);

  const auto choose = [&](QuorvelConfig::Microphone setting) {
    return MicrophoneChoice::select(setting, system_.microphoneDevices().inputDevices(), system_.microphoneDevices().defaultInputDevice(),
                                    system_.microphoneDevices().isLidClosed())
        .device->name;
  };
  EXPECT_EQ(choose(QuorvelConfig::Microphone::builtIn), "InternalMic");
  EXPECT_EQ(choose(QuorvelConfig::Microphone::system), "VirtualMic");
  (void)daemon_.pactl({"set-default-source", "imic"});
  EXPECT_EQ(choose(QuorvelConfig::Microphone::system), "InternalMic");
}

TEST_F(MicrophoneCapturePulseTest, AnOnboardLineInIsNotTakenForTheBuiltInMicrophone) {
  // A desktop: the mainboard's analog input on the PCI bus, without jack detection, beside the
  // USB microphone the user made the default. Neither is internal.
  daemon_.unloadModule(daemon_.moduleOfSource("imic"));
  (void)daemon_.loadModule("module-remap-source", "master=feed.monitor source_name=linein channels=1 "
                                                  "source_properties=\"device.description=LineIn device.bus=pci\"");
  const std::vector<AudioInputDevice> inputs = system_.microphoneDevices().inputDevices();
  const auto lineIn = std::find_if(inputs.begin(), inputs.end(), [](const AudioInputDevice& d) { return d.name == "LineIn"; });
  ASSERT_NE(lineIn, inputs.end());
  EXPECT_FALSE(lineIn->isBuiltIn);
  EXPECT_FALSE(lineIn->isInternalMicrophone);
  const MicrophoneSelection chosen =
      MicrophoneChoice::select(QuorvelConfig::Microphone::builtIn, inputs, system_.microphoneDevices().defaultInputDevice(),
                               system_.microphoneDevices().isLidClosed());
  ASSERT_TRUE(chosen.device);
  EXPECT_EQ(chosen.device->name, "VirtualMic");
  EXPECT_EQ(chosen.fallback, MicrophoneSelection::Fallback::noBuiltIn);
  EXPECT_FALSE(chosen.builtInAvailable);
}

}  // namespace
}  // namespace quorvel
