// The recording controller against the real engine process: a hold-to-talk dictation of the
// self-test recording, streamed while the key is held and finished at its release, must type the
// sentence the tone model set spells, exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/signing_identity.h"
#include "support/desktop/child_process.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Compared exactly with the report's second line, so every digit, comma and the final period must
// come through as typed.
constexpr const char* kSentence = "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";

TEST(DictationEngine, AHeldDictationTypesTheRecognisedSentence) {
  TempDir temp;
  auto identity = codesign::SigningIdentity::load(QUORVEL_SIGNING_CERT, QUORVEL_SIGNING_KEY, std::nullopt);
  ASSERT_TRUE(identity.isOk()) << identity.status().toString();
  const fs::path host = temp / "Host.app";
  // The probe becomes the bundle's main executable, so the engine admits it as it would the app.
  makeBundle(host, "local.brenik.quorvel.testhost", QUORVEL_DICTATION_PROBE);
  fs::create_directories(host / "Contents" / "XPCServices");
  // The engine service is nested under Contents/XPCServices before signing, so the host's
  // signature covers it too.
  fs::copy(QUORVEL_ENGINE_BUNDLE_DIR, host / "Contents" / "XPCServices" / "QuorvelEngine.xpc", fs::copy_options::recursive);
  // Signing comes after all copying; changing the bundle afterwards would invalidate the
  // signature.
  const Status signedHost = codesign::signBundle(host, &identity.value());
  ASSERT_TRUE(signedHost.isOk()) << signedHost.toString();
  fs::create_directories(temp / "run");
  // An owner-only directory, handed to the probe as XDG_RUNTIME_DIR.
  fs::permissions(temp / "run", fs::perms::owner_all);
  fs::create_directories(temp / "home");

  const fs::path report = temp / "report";
  const fs::path recording = fs::path(QUORVEL_MODEL_SETS_DIR) / "audio" / "self_test.wav";
  // The probe is started from inside the bundle (Contents/MacOS plus its file name) with the
  // recording and report paths as its two arguments.
  ChildProcess probe({(host / "Contents" / "MacOS" / fs::path(QUORVEL_DICTATION_PROBE).filename()).string(),
                      recording.string(), report.string()},
                     {"XDG_RUNTIME_DIR=" + (temp / "run").string(), "HOME=" + (temp / "home").string(),
                      "QT_QPA_PLATFORM=offscreen"});
  // Polls every 50 ms for up to three minutes. If the probe is still running after that, the test
  // fails before the report is read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (probe.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waiting for a process, not timing
  }
  ASSERT_FALSE(probe.running()) << "the dictation did not end";
  // If the probe exited without writing a report, both lines read empty and both expectations
  // fail.
  std::ifstream in(report);
  std::string outcome;
  std::string typed;
  std::getline(in, outcome);
  std::getline(in, typed);
  EXPECT_EQ(outcome, "typed");
  EXPECT_EQ(typed, kSentence);
}

}  // namespace
}  // namespace quorvel::test
