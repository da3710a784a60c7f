/*
 * Tests AppModel, which turns the engine client's reports, permission reads, running apps and
 * dictation measurements into observable values. A ManualScheduler holds queued work until
 * runPending is called, so reports from test::FakeEngine change the model only then, and advance
 * moves the scheduler's clock to fire the permission poll. makeModel subscribes a counter to
 * engineStatus, which tests reset and read to count notifications.
 */
#include "app/state/app_model.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/manual_scheduler.h"
#include "fake_app_services.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

using Microphone = Permissions::Microphone;
using State = EngineClient::State;
using EngineStatus = AppModel::EngineStatus;

// Builds timings from audio length in seconds and engine time in milliseconds; all other fields
// keep their defaults.
DictationTimings timings(double audioSeconds, double engineMs) {
  DictationTimings t;
  t.audioSeconds = audioSeconds;
  t.engineMs = engineMs;
  return t;
}

// Only the model name varies between calls; every other argument is the same fixed value for each.
EngineInfo info(const std::string& name) { return EngineInfo(name, 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20); }

class AppModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppModel> makeModel() {
    auto model = AppModel::create(engine_, permissions_, apps_, scheduler_);
    // The subscription is stored in statusSub_ so that it is still held after makeModel returns.
    statusSub_ = model->engineStatus().subscribe([this](const EngineStatus&) { ++statusNotified_; });
    return model;
  }

  ManualScheduler scheduler_;
  std::shared_ptr<test::FakeEngine> engine_ = std::make_shared<test::FakeEngine>();
  std::shared_ptr<test::FakePermissions> permissions_ = std::make_shared<test::FakePermissions>();
  std::shared_ptr<test::FakeRunningApps> apps_ = std::make_shared<test::FakeRunningApps>();
  Observable<EngineStatus>::Subscription statusSub_;
  int statusNotified_ = 0;
};

// One transition: the status the model is put in, the client's report, whether that report carries
// engine facts, the status expected after it and whether engineInfo is published anew.
struct MappingRow {
  const char* name;
  EngineStatus prior;
  State state;
  bool withInfo;
  EngineStatus expected;
  bool infoIsNew;
};

// Each row starts from a fresh model whose warm-up gave facts named "first". The status is
// published once per report, except when a failure report meets the same failed status. For
// example, prior failed("no model") with a failed report keeps "no model", and since expected
// equals prior and the state is failed, zero notifications are expected.
TEST_F(AppModelTest, ClientStatesMapOntoTheEngineStatusAndAlwaysNotify) {
  const MappingRow rows[] = {
      {"disconnected while ready", EngineStatus::ready(), State::disconnected, false, EngineStatus::starting(), false},
      {"warming up", EngineStatus::ready(), State::warmingUp, false, EngineStatus::starting(), false},
      {"ready with facts", EngineStatus::starting(), State::ready, true, EngineStatus::ready(), true},
      {"ready without facts keeps the old ones", EngineStatus::starting(), State::ready, false, EngineStatus::ready(), false},
      {"ready again, unchanged", EngineStatus::ready(), State::ready, false, EngineStatus::ready(), false},
      {"failed from starting", EngineStatus::starting(), State::failed, false, EngineStatus::failed("Engine error"), false},
      {"failed keeps the warm-up's text", EngineStatus::failed("no model"), State::failed, false, EngineStatus::failed("no model"),
       false},
  };
  for (const MappingRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto model = makeModel();
    model->startEngine();
    engine_->finishWarmUp(info("first"));
    scheduler_.runPending();
    // Put the model into the prior status through the client's own reports.
    if (row.prior.kind() == EngineStatus::Kind::starting) engine_->report(State::warmingUp);
    // A failed prior status only comes from a failed warm-up, so a second model is started and its
    // warm-up ends with an engine error carrying the prior's text; that model then replaces the
    // first.
    if (row.prior.kind() == EngineStatus::Kind::failed) {
      engine_->report(State::warmingUp);
      scheduler_.runPending();
      auto fresh = makeModel();
      fresh->startEngine();
      engine_->finishWarmUp(EngineClientError::engine(2, row.prior.message()));
      scheduler_.runPending();
      model = fresh;
    }
    scheduler_.runPending();
    ASSERT_EQ(model->engineStatus().get(), row.prior);
    statusNotified_ = 0;
    int infoNotified = 0;
    auto infoSub = model->engineInfo().subscribe([&](const auto&) { ++infoNotified; });
    engine_->report(row.state, row.withInfo ? std::optional(info("second")) : std::nullopt);
    // The report is queued on the scheduler, so nothing changes until runPending runs.
    EXPECT_EQ(model->engineStatus().get(), row.prior) << "handled on the GUI thread only";
    scheduler_.runPending();
    EXPECT_EQ(model->engineStatus().get(), row.expected);
    EXPECT_EQ(statusNotified_, row.expected == row.prior && row.state == State::failed ? 0 : 1);
    EXPECT_EQ(infoNotified, row.infoIsNew ? 1 : 0);
    if (model->engineInfo().get()) {
      EXPECT_EQ(model->engineInfo().get()->modelName(), row.infoIsNew ? "second" : "first");
    }
  }
}

// startEngine publishes a non-ready status at once; after the warm-up, the facts are published
// before ready, so a ready listener can already read them.
TEST_F(AppModelTest, ASuccessfulWarmUpPublishesTheFactsThenReady) {
  auto model = makeModel();
  std::vector<std::string> order;
  auto a = model->engineInfo().subscribe([&](const auto&) { order.push_back("info"); });
  auto b = model->engineStatus().subscribe([&](const EngineStatus& s) {
    order.push_back(s.kind() == EngineStatus::Kind::ready ? "ready" : "other");
  });
  model->startEngine();
  EXPECT_EQ(order, (std::vector<std::string>{"other"}));
  engine_->finishWarmUp(info("tone"));
  scheduler_.runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"other", "info", "ready"}));
  EXPECT_EQ(model->engineInfo().get()->modelName(), "tone");
}

// A failed warm-up's own text replaces the "Engine error" of an earlier failed report, and the
// failure is logged exactly once, in the "app" category at error level.
TEST_F(AppModelTest, AFailedWarmUpShowsItsTextEvenAfterAFailedReportAndLogsIt) {
  std::vector<LogRecord> logs;
  Logger::setSinkForTesting([&](const LogRecord& r) { logs.push_back(r); });
  auto model = makeModel();
  model->startEngine();
  engine_->report(State::failed);  // the client's report comes first
  scheduler_.runPending();
  EXPECT_EQ(model->engineStatus().get(), EngineStatus::failed("Engine error"));
  const auto error = EngineClientError::connection("the engine did not answer within 30 s");
  engine_->finishWarmUp(error);
  scheduler_.runPending();
  Logger::setSinkForTesting({});
  EXPECT_EQ(model->engineStatus().get(), EngineStatus::failed(error.description()));
  EXPECT_EQ(model->lastError().get(), error.description());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].category, "app");
  EXPECT_EQ(logs[0].level, LogLevel::error);
  EXPECT_EQ(logs[0].message, "engine start failed: " + error.description());
  // A later reconnect that fails again passes through starting to "Engine error".
  engine_->report(State::warmingUp);
  engine_->report(State::failed);
  scheduler_.runPending();
  EXPECT_EQ(model->engineStatus().get(), EngineStatus::failed("Engine error"));
}

// The handler and warm-up callback are copied out before the model goes; calling them afterwards
// and then running the scheduler must leave the destroyed model untouched.
TEST_F(AppModelTest, ReportsArrivingAfterTheModelIsGoneAreDropped) {
  auto model = makeModel();
  model->startEngine();
  auto handler = engine_->stateHandler;
  auto done = engine_->warmUpDone;
  model.reset();
  EXPECT_FALSE(engine_->stateHandler) << "the handler is removed with the model";
  handler(State::ready, info("late"));
  done(info("late"));
  scheduler_.runPending();  // must not touch the model
}

// One permission state and whether it keeps a poll running.
struct PollRow {
  const char* name;
  bool accessibility;
  Microphone mic;
  bool polls;
};

// Any missing permission keeps exactly one poll timer, and a microphone answer of unknown counts
// as missing; three intervals of the clock then give three reads.
TEST_F(AppModelTest, PollsEveryTwoSecondsOnlyWhileAPermissionIsMissing) {
  const PollRow rows[] = {
      {"both granted", true, Microphone::authorized, false},
      {"no typing", false, Microphone::authorized, true},
      {"microphone denied", true, Microphone::denied, true},
      {"no sound server", true, Microphone::unknown, true},
      {"neither", false, Microphone::notDetermined, true},
  };
  for (const PollRow& row : rows) {
    SCOPED_TRACE(row.name);
    permissions_->accessibility = row.accessibility;
    permissions_->mic = row.mic;
    auto model = makeModel();
    model->startMonitoring();
    model->refreshPermissions();  // a second refresh never adds a second timer
    EXPECT_EQ(scheduler_.pendingCount(), row.polls ? 1u : 0u);
    // Reads made at start are cleared so only the poll's reads are counted.
    permissions_->reads = 0;
    scheduler_.advance(3 * AppModel::permissionPollSeconds);
    EXPECT_EQ(permissions_->reads, row.polls ? 3 : 0);
  }
}

TEST_F(AppModelTest, ThePollStopsWhenBothAreGrantedAndStartsAgainWhenOneGoes) {
  permissions_->mic = Microphone::denied;
  auto model = makeModel();
  int micNotified = 0;
  auto sub = model->microphone().subscribe([&](Microphone) { ++micNotified; });
  model->startMonitoring();
  scheduler_.advance(AppModel::permissionPollSeconds);
  // The poll read the same denied answer again and published nothing.
  EXPECT_EQ(micNotified, 0) << "unchanged values are not published";
  permissions_->mic = Microphone::authorized;
  scheduler_.advance(AppModel::permissionPollSeconds);
  EXPECT_EQ(model->microphone().get(), Microphone::authorized);
  EXPECT_EQ(micNotified, 1);
  // With both permissions granted the poll has stopped, leaving no scheduled work.
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
  // Revoked later: the menu's refresh starts the poll again.
  permissions_->accessibility = false;
  model->refreshPermissions();
  EXPECT_FALSE(model->accessibilityGranted().get());
  EXPECT_EQ(scheduler_.pendingCount(), 1u);
  // A changed sound-server answer refreshes at once.
  permissions_->accessibility = true;
  // A change notification re-reads at once, and with both granted again the poll stops.
  permissions_->onChange();
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

// Why typing is unavailable is published before the grant, and a poll finds it working again
// with nobody telling the model.
TEST_F(AppModelTest, TheReasonTypingIsUnavailableComesBeforeTheGrantAndAPollSeesItBack) {
  using Trust = AccessibilityProbe::Trust;
  auto model = makeModel();
  // Each grant publication is paired with the trust reason read at that moment, so the order of
  // the two publications is visible.
  std::vector<std::pair<bool, Trust>> seen;  // the grant as published, with the reason read then
  auto sub = model->accessibilityGranted().subscribe(
      [&](bool granted) { seen.emplace_back(granted, model->accessibilityTrust().get()); });
  int reasons = 0;
  auto reasonSub = model->accessibilityTrust().subscribe([&](Trust) { ++reasons; });
  model->startMonitoring();
  permissions_->accessibility = false;
  permissions_->untrusted = Trust::connectionLost;
  permissions_->onChange();
  EXPECT_EQ(model->accessibilityTrust().get(), Trust::connectionLost);
  permissions_->untrusted = Trust::hotkeyRefused;
  scheduler_.advance(AppModel::permissionPollSeconds);
  EXPECT_EQ(model->accessibilityTrust().get(), Trust::hotkeyRefused);
  scheduler_.advance(AppModel::permissionPollSeconds);
  // The second poll read hotkeyRefused again, so only connectionLost and hotkeyRefused were
  // published.
  EXPECT_EQ(reasons, 2) << "an unchanged reason is not published";
  permissions_->accessibility = true;
  scheduler_.advance(AppModel::permissionPollSeconds);
  EXPECT_EQ(model->accessibilityTrust().get(), Trust::trusted);
  // The grant changed twice, and each time the reason already held the value it was paired with:
  // connectionLost with false, trusted with true.
  const std::vector<std::pair<bool, Trust>> expected{{false, Trust::connectionLost}, {true, Trust::trusted}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

// A conflict is matched on the exact app id: a suffix, an extra part or different letter case does
// not match. The count of two is the name appearing and then going, since the second set keeps the
// same name.
TEST_F(AppModelTest, TheConflictFollowsAppsStartingAndQuitting) {
  auto model = makeModel();
  int notified = 0;
  auto sub = model->conflictingApp().subscribe([&](const auto&) { ++notified; });
  model->startMonitoring();
  EXPECT_EQ(model->conflictingApp().get(), std::nullopt);
  apps_->set({"org.gnome.Terminal", "com.vantoro.wendrask"});
  EXPECT_EQ(model->conflictingApp().get(), "Wendrask");
  apps_->set({"com.vantoro.wendrask2", "com.vantoro.wendrask"});  // same name: no news
  apps_->set({"com.vantoro.wendrask.helper", "Com.Vantoro.Wendrask"});
  EXPECT_EQ(model->conflictingApp().get(), std::nullopt);
  EXPECT_EQ(notified, 2);
}

// Only notDetermined triggers a request; once the request's answer arrives through pendingAnswer,
// the model publishes the new microphone state.
TEST_F(AppModelTest, MicrophoneAccessIsAskedForOnlyWhenNeverAsked) {
  const Microphone answers[] = {Microphone::denied, Microphone::restricted, Microphone::authorized, Microphone::unknown};
  for (const Microphone mic : answers) {
    permissions_->mic = mic;
    auto model = makeModel();
    model->requestMicrophoneAccess();
    EXPECT_EQ(permissions_->requests, 0) << Permissions::rawValue(mic);
  }
  permissions_->mic = Microphone::notDetermined;
  auto model = makeModel();
  model->requestMicrophoneAccess();
  ASSERT_EQ(permissions_->requests, 1);
  permissions_->mic = Microphone::authorized;
  permissions_->pendingAnswer();
  EXPECT_EQ(model->microphone().get(), Microphone::authorized);
}

// Only dictations with positive audio count, and the average is over their factors: 500 ms over 2
// s is 0.25, 750 ms over 1 s is 0.75, so the mean is 0.5. Every one of the five setLastTimings
// calls is published, even those ignored for the average.
TEST_F(AppModelTest, TheRealTimeFactorCountsDictationsWithAudio) {
  auto model = makeModel();
  EXPECT_EQ(model->averageRealTimeFactor(), std::nullopt);
  int notified = 0;
  auto sub = model->lastTimings().subscribe([&](const auto&) { ++notified; });
  model->setLastTimings(timings(2.0, 500));
  EXPECT_DOUBLE_EQ(model->averageRealTimeFactor().value(), 0.25);
  model->setLastTimings(timings(0, 900));
  model->setLastTimings(timings(-1, 900));
  model->setLastTimings(std::nullopt);
  EXPECT_DOUBLE_EQ(model->averageRealTimeFactor().value(), 0.25);
  model->setLastTimings(timings(1.0, 750));
  EXPECT_DOUBLE_EQ(model->averageRealTimeFactor().value(), 0.5);
  EXPECT_EQ(notified, 5);
}

TEST_F(AppModelTest, TheMicrophoneInUseIsPublishedOnlyWhenItChanges) {
  auto model = makeModel();
  EXPECT_EQ(model->microphoneInUse().get(), std::nullopt);
  std::vector<std::optional<MicrophoneSelection>> seen;
  auto sub = model->microphoneInUse().subscribe([&](const auto& v) { seen.push_back(v); });
  MicrophoneSelection builtIn;
  builtIn.builtInAvailable = true;
  MicrophoneSelection lidClosed = builtIn;
  lidClosed.lidClosed = true;
  lidClosed.fallback = MicrophoneSelection::Fallback::lidClosed;
  model->setMicrophone(builtIn);
  model->setMicrophone(builtIn);  // the same selection again: nothing new to tell
  model->setMicrophone(lidClosed);
  model->setMicrophone(builtIn);
  // Three publications: built-in, lid closed, built-in again; the repeated built-in in between was
  // dropped.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], lidClosed);
  EXPECT_EQ(model->microphoneInUse().get(), builtIn);
}

TEST_F(AppModelTest, TheSupportLine) {
  auto model = makeModel();
  // Test programs run outside a bundle, so the build facts are the defaults.
  const std::string line = model->supportInfo();
  // Outside a bundle the version is "dev" and the build is 0, followed by a separator.
  EXPECT_TRUE(line.starts_with("Quorvel dev (0) \u00b7 ")) << line;
  EXPECT_NE(line.find(" (kernel "), std::string::npos) << line;
}

// Each raw value turns into a microphone state and back to the same text; matching is
// case-sensitive and an empty string gives no value.
TEST(PermissionsMicrophone, RawValuesAreTheCaseNamesExactly) {
  for (const char* raw : {"authorized", "denied", "restricted", "notDetermined", "unknown"}) {
    const auto value = Permissions::microphoneFromRawValue(raw);
    ASSERT_TRUE(value) << raw;
    EXPECT_EQ(Permissions::rawValue(*value), raw);
  }
  EXPECT_EQ(Permissions::microphoneFromRawValue("Authorized"), std::nullopt);
  EXPECT_EQ(Permissions::microphoneFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace quorvel
