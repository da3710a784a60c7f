/*
 * Tests for the plain-text support report: the microphone line, the order and number of report
 * lines, the line naming the loaded model set, the reasons given on the accessibility line, and
 * the removal of private data. Two helpers build MicrophoneSelection and AudioInputDevice values
 * field by field, so each case states only the device kind, the setting and the fallback. The log
 * command test checks that an identifier is only put into the shell command when it is judged
 * safe.
 */
#include "app/windows/support_report.h"

#include <QDir>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace quorvel {
namespace {

// Fills a MicrophoneSelection from its three parts. Passing nullopt for device gives the "none"
// kind of line.
MicrophoneSelection selection(std::optional<AudioInputDevice> device, QuorvelConfig::Microphone setting,
                              std::optional<MicrophoneSelection::Fallback> fallback) {
  MicrophoneSelection s;
  s.device = std::move(device);
  s.setting = setting;
  s.fallback = fallback;
  return s;
}

AudioInputDevice device(std::string name, bool builtIn) {
  AudioInputDevice d;
  d.name = std::move(name);
  d.isBuiltIn = builtIn;
  return d;
}

// The line names the kind of device (none, built-in or external) but never its name. With no
// selection at all the setting reads "unknown", and a fallback is listed only when one is set.
TEST(MicrophoneLine, NamesTheKindOfDeviceTheSettingAndTheFallback) {
  using Mic = QuorvelConfig::Microphone;
  using Fallback = MicrophoneSelection::Fallback;
  const std::vector<std::pair<std::optional<MicrophoneSelection>, std::string>> cases = {
      {std::nullopt, "microphone device: none (setting: unknown)"},
      {selection(std::nullopt, Mic::builtIn, Fallback::noBuiltIn), "microphone device: none (setting: builtIn, fallback: noBuiltIn)"},
      {selection(device("Laptop mic", true), Mic::builtIn, std::nullopt), "microphone device: built-in (setting: builtIn)"},
      {selection(device("USB", false), Mic::builtIn, Fallback::lidClosed), "microphone device: external (setting: builtIn, fallback: lidClosed)"},
      {selection(device("USB", false), Mic::system, std::nullopt), "microphone device: external (setting: system)"},
  };
  for (const auto& [mic, expected] : cases) EXPECT_EQ(SupportReport::microphoneLine(mic), expected);
}

TEST(SupportReportTest, SevenLinesWithoutAnErrorInTheirOrder) {
  test::ModelFixture f;
  f.grant(Permissions::Microphone::denied, true);
  // No microphone selection and login item status "Off". With no last error, the report has
  // exactly seven lines.
  const QString report = SupportReport::build(*f.model, std::nullopt, "Off");
  const QStringList lines = report.split('\n');
  ASSERT_EQ(lines.size(), 7) << report.toStdString();
  EXPECT_EQ(lines[0].toStdString(), f.model->supportInfo());
  EXPECT_EQ(lines[1], "microphone: denied");
  EXPECT_EQ(lines[2], "microphone device: none (setting: unknown)");
  EXPECT_EQ(lines[3], "accessibility: allowed");
  EXPECT_EQ(lines[4], "login item: Off");
  EXPECT_EQ(lines[5], "engine: starting");
  EXPECT_EQ(lines[6], "model set: not loaded yet");
  // Lines are joined with '\n', with no newline at the end. Seven lines therefore split into
  // exactly seven parts.
  EXPECT_FALSE(report.endsWith('\n'));
}

// The set the engine loaded, by its name and its build: a user's own set is told from the bundled one.
TEST(SupportReportTest, NamesTheModelSetTheEngineRuns) {
  test::ModelFixture f;
  f.model->startEngine();
  f.engine->finishWarmUp(EngineInfo("my-own-rnnt", 120, 30, true, "cpu", 4, "abc123", "v5.1", 1 << 20));
  // Runs the scheduled work so the model takes in the finished warm-up before the report is built,
  // and the engine line reads "ready".
  f.scheduler.runPending();
  const QStringList lines = SupportReport::build(*f.model, std::nullopt, "Off").split('\n');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[5], "engine: ready");
  EXPECT_EQ(lines[6], "model set: my-own-rnnt (model abc123, voice detector v5.1, manifest verified)");
}

TEST(SupportReportTest, AFailedEngineAndTheLastErrorWithoutTheDeviceNameOrHomeFolder) {
  test::ModelFixture f;
  f.grant(Permissions::Microphone::notDetermined, false);
  const std::string home = QDir::homePath().toStdString();
  f.failEngine("cannot read " + home + "/models/x.onnx");
  // An error that contains the device name appears in the report with the name replaced by
  // "<microphone>". It adds an eighth line.
  f.model->setLastError("no sound from alsa_input.usb-Blue_Yeti_Stereo");
  // The last transcript must never appear in the report; the check for "secret place" below
  // confirms it.
  f.model->setLastTranscript("meet me at the secret place");
  const auto mic = selection(device("alsa_input.usb-Blue_Yeti_Stereo", false), QuorvelConfig::Microphone::system, std::nullopt);
  const QString report = SupportReport::build(*f.model, mic, "On");
  const QStringList lines = report.split('\n');
  ASSERT_EQ(lines.size(), 8) << report.toStdString();
  EXPECT_EQ(lines[1], "microphone: notDetermined");
  EXPECT_EQ(lines[3], "accessibility: not allowed (no X display)");
  EXPECT_EQ(lines[5], "engine: failed: cannot read ~/models/x.onnx");
  EXPECT_EQ(lines[6], "model set: not loaded yet");
  EXPECT_EQ(lines[7], "last error: no sound from <microphone>");
  EXPECT_FALSE(report.contains("secret place"));
  EXPECT_FALSE(report.contains("Yeti"));
  EXPECT_FALSE(report.contains(QString::fromStdString(home)));
}

// A report of a user who cannot dictate says which of the reasons it is.
TEST(SupportReportTest, TheAccessibilityLineSaysWhyTypingIsUnavailable) {
  using Trust = AccessibilityProbe::Trust;
  const std::vector<std::pair<Trust, QString>> cases = {
      {Trust::noDisplay, "accessibility: not allowed (no X display)"},
      {Trust::missingExtensions, "accessibility: not allowed (the X server lacks XTEST or XInput 2.1)"},
      {Trust::connectionLost, "accessibility: not allowed (the X connection was lost)"},
      {Trust::hotkeyRefused, "accessibility: not allowed (the X server refused the hotkey)"},
  };
  for (const auto& [trust, expected] : cases) {
    test::ModelFixture f;
    f.permissions->untrusted = trust;
    f.grant(Permissions::Microphone::authorized, false);
    EXPECT_EQ(SupportReport::build(*f.model, std::nullopt, "Off").split('\n')[3], expected);
  }
}

TEST(LogCommand, FollowsTheJournalForASafeIdentifierOnly) {
  EXPECT_EQ(SupportReport::logCommandFor("org.example.quorvel"), "journalctl -f QUORVEL_SUBSYSTEM=org.example.quorvel");
  // An empty string, spaces, shell metacharacters, a leading dash and quotes are all rejected. In
  // each case the command falls back to the default identifier instead of using the argument.
  for (const char* unsafe : {"", "a b", "x;rm -rf ~", "-f", "$(id)", "a'b"}) {
    EXPECT_EQ(SupportReport::logCommandFor(unsafe), "journalctl -f QUORVEL_SUBSYSTEM=local.brenik.quorvel") << unsafe;
  }
  EXPECT_EQ(SupportReport::logCommand(), "journalctl -f QUORVEL_SUBSYSTEM=local.brenik.quorvel");
}

}  // namespace
}  // namespace quorvel
