// The engine check against the real engine program with the default tone model set, from a
// signed test host bundle that carries the engine and, or not, the check recording as the app does.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/signing_identity.h"
#include "support/desktop/child_process.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// With the shipped recording the check passes; without one (a model set that brings none) the
// engine's answer is shown, not a failure.
class SelfTestWithTheRealEngine : public ::testing::TestWithParam<bool> {};

TEST_P(SelfTestWithTheRealEngine, PassesWithTheShippedRecordingAndAnswersWithoutOne) {
  const bool recording = GetParam();
  TempDir temp;
  const fs::path bundle = temp / "Host.app";
  makeBundle(bundle, "local.brenik.quorvel.testhost", QUORVEL_SELF_TEST_HOST);
  const fs::path engine = bundle / "Contents" / "XPCServices" / "QuorvelEngine.xpc";
  fs::create_directories(engine.parent_path());
  fs::copy(QUORVEL_ENGINE_BUNDLE_DIR, engine, fs::copy_options::recursive);
  fs::create_directories(bundle / "Contents" / "Resources");
  if (recording) {
    fs::copy_file(fs::path(QUORVEL_MODEL_SETS_DIR) / "audio" / "self_test.wav", bundle / "Contents" / "Resources" / "SelfTest.wav");
  }
  auto identity = codesign::SigningIdentity::load(QUORVEL_SIGNING_CERT, QUORVEL_SIGNING_KEY, std::nullopt);
  ASSERT_TRUE(identity.isOk()) << identity.status().toString();
  const Status signedHost = codesign::signBundle(bundle, &identity.value());
  ASSERT_TRUE(signedHost.isOk()) << signedHost.toString();

  fs::create_directories(temp / "run");
  fs::permissions(temp / "run", fs::perms::owner_all);
  fs::create_directories(temp / "home");
  const fs::path result = temp / "result";
  ChildProcess host({(bundle / "Contents" / "MacOS" / fs::path(QUORVEL_SELF_TEST_HOST).filename()).string(), result.string()},
                    {"XDG_RUNTIME_DIR=" + (temp / "run").string(), "HOME=" + (temp / "home").string(),
                     "QT_QPA_PLATFORM=offscreen"});
  // Generous: a cold engine under the sanitizers on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (host.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(host.running()) << "the check did not end";
  EXPECT_TRUE(readAll(result).starts_with(recording ? "passed Check passed: " : "answered The engine answered in "))
      << readAll(result);
}

INSTANTIATE_TEST_SUITE_P(Recording, SelfTestWithTheRealEngine, ::testing::Bool());

}  // namespace
}  // namespace quorvel::test
