/*
 * Checks that LoginItem tries its registration first, falls back to writing a systemd user unit
 * under a temporary home, and then reports the matching mechanism, enabled state and status text.
 * FakeRegistration scripts the outcomes of register and unregister, and LoginLog captures messages
 * of the "login-item" category. Rig wires both to an item whose unit lives in the Rig's own
 * TempDir. The last test swaps the fake for AutostartRegistration to run the same round trip on
 * real files.
 */
#include "app/state/login_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/state/autostart_registration.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

using Mechanism = LoginItem::Mechanism;
using LoginState = LoginRegistration::State;

// A registration that answers as the test says and counts its calls.
class FakeRegistration final : public LoginRegistration {
 public:
  Status registerResult;
  LoginState stateAfterRegister = LoginState::enabled;
  Status unregisterResult;
  LoginState current = LoginState::notRegistered;
  int registers = 0;
  int unregisters = 0;

  // The state changes only on success, so a failed register leaves current as it was; in the
  // "refused" case stateAfterRegister is never applied.
  Status registerApp() override {
    ++registers;
    if (registerResult.isOk()) current = stateAfterRegister;
    return registerResult;
  }
  Status unregisterApp() override {
    ++unregisters;
    if (unregisterResult.isOk()) current = LoginState::notRegistered;
    return unregisterResult;
  }
  LoginState state() const override { return current; }
  bool openSettings() override { return true; }
};

class LoginLog {
 public:
  LoginLog() {
    // The sink captures this, so the destructor must clear it before lines is destroyed; messages
    // of other categories are dropped.
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "login-item") lines.push_back(r.message);
    });
  }
  ~LoginLog() { Logger::setSinkForTesting({}); }
  std::vector<std::string> lines;
};

struct Rig {
  explicit Rig(std::filesystem::path executable = "/opt/Quorvel/quorvel") {
    auto fake = std::make_unique<FakeRegistration>();
    // Kept before ownership moves into the item, so tests can script and inspect the fake the item
    // uses.
    registration = fake.get();
    item = std::make_unique<LoginItem>(std::move(fake), SystemdUserUnit("local.test.quorvel", home.path()),
                                       std::move(executable));
  }
  // The unit file name is the id given to SystemdUserUnit plus ".service", under systemd/user in
  // the temporary home.
  bool unitExists() const { return std::filesystem::exists(home / "systemd/user/local.test.quorvel.service"); }

  test::TempDir home;
  FakeRegistration* registration;  // owned by the item
  std::unique_ptr<LoginItem> item;
};

TEST(LoginItem, EnablingPicksTheRegistrationOrFallsBackToTheUnit) {
  // result is what setEnabled returns, and mechanism is what mechanism() reads afterwards; they
  // differ for "awaiting approval", which returns smAppService but reads none while isEnabled
  // stays true.
  struct Case {
    const char* name;
    Status registerResult;
    LoginState stateAfterRegister;
    bool unitBefore;
    Mechanism result;
    bool unitAfter;
    int unregisters;
    std::vector<std::string> log;
    Mechanism mechanism;
    bool enabled;
    const char* description;
  } cases[] = {
      {"registered", Status::ok(), LoginState::enabled, true, Mechanism::smAppService, false, 0, {},
       Mechanism::smAppService, true, "On (autostart)"},
      {"awaiting approval", Status::ok(), LoginState::requiresApproval, true, Mechanism::smAppService, false, 0, {},
       Mechanism::none, true, "Needs approval in the system settings"},
      {"registered but not taking", Status::ok(), LoginState::notRegistered, false, Mechanism::launchAgent, true, 1, {},
       Mechanism::launchAgent, true, "On (systemd user unit)"},
      {"registered but not found", Status::ok(), LoginState::notFound, false, Mechanism::launchAgent, true, 1, {},
       Mechanism::launchAgent, true, "On (systemd user unit)"},
      {"refused", Status(StatusCode::permissionDenied, "read-only folder"), LoginState::enabled, false,
       Mechanism::launchAgent, true, 0, {"SMAppService register failed: read-only folder; using a LaunchAgent"},
       Mechanism::launchAgent, true, "On (systemd user unit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    LoginLog log;
    rig.registration->registerResult = c.registerResult;
    rig.registration->stateAfterRegister = c.stateAfterRegister;
    if (c.unitBefore) test::writeFile(rig.home / "systemd/user/local.test.quorvel.service", "[Unit]\n");
    EXPECT_EQ(rig.item->setEnabled(true), c.result);
    // A unit written beforehand is removed when the registration takes effect, so unitAfter is
    // false in the first two cases.
    EXPECT_EQ(rig.unitExists(), c.unitAfter);
    // In the two "registered but not" cases register succeeded without taking effect, so the item
    // undoes it once before writing the unit; a failed register is never undone.
    EXPECT_EQ(rig.registration->unregisters, c.unregisters);
    EXPECT_EQ(log.lines, c.log);
    EXPECT_EQ(rig.item->mechanism(), c.mechanism);
    EXPECT_EQ(rig.item->isEnabled(), c.enabled);
    EXPECT_EQ(rig.item->awaitingApproval(), c.stateAfterRegister == LoginState::requiresApproval && c.registerResult.isOk());
    EXPECT_EQ(rig.item->statusDescription().toStdString(), c.description);
  }
}

TEST(LoginItem, WhenBothWaysFailTheItemStaysOffAndBothFailuresAreLogged) {
  // The newline in the executable path makes writing the unit fail after register has already
  // failed. Two lines are logged, the unit's second, and no file is created under home.
  Rig rig("/opt/new\nline/quorvel");
  LoginLog log;
  rig.registration->registerResult = Status(StatusCode::invalidArgument, "cannot be written");
  EXPECT_EQ(rig.item->setEnabled(true), Mechanism::none);
  EXPECT_FALSE(rig.item->isEnabled());
  EXPECT_EQ(rig.item->statusDescription(), QStringLiteral("Off"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_THAT(log.lines[1], testing::StartsWith("cannot write the LaunchAgent: \"/opt/new\nline/quorvel\""));
  EXPECT_TRUE(std::filesystem::is_empty(rig.home.path()));
}

TEST(LoginItem, DisablingUndoesBothAndNothingSetUpChangesAndLogsNothing) {
  {
    Rig rig;
    LoginLog log;
    // Nothing is registered and no unit exists, so disabling calls no unregister and logs nothing.
    EXPECT_EQ(rig.item->setEnabled(false), Mechanism::none);
    EXPECT_EQ(rig.registration->unregisters, 0);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(std::filesystem::is_empty(rig.home.path()));
  }
  {
    Rig rig;
    rig.registration->registerResult = Status(StatusCode::internal, "no");
    // A refused register leaves the unit as the only way the item is on, and disabling then
    // deletes it.
    ASSERT_EQ(rig.item->setEnabled(true), Mechanism::launchAgent);
    EXPECT_EQ(rig.item->setEnabled(false), Mechanism::none);
    EXPECT_FALSE(rig.unitExists());
    EXPECT_EQ(rig.item->statusDescription(), QStringLiteral("Off"));
  }
  {
    Rig rig;
    LoginLog log;
    // A requiresApproval state still counts as registered, so disabling calls unregister; its
    // failure is logged while the result stays none.
    rig.registration->current = LoginState::requiresApproval;
    rig.registration->unregisterResult = Status(StatusCode::internal, "busy");
    EXPECT_EQ(rig.item->setEnabled(false), Mechanism::none);
    EXPECT_EQ(log.lines, std::vector<std::string>{"SMAppService unregister failed: busy"});
  }
}

TEST(LoginItem, ARegistrationInEffectWinsOverALeftoverUnitAndUnknownReadsUnknown) {
  Rig rig;
  test::writeFile(rig.home / "systemd/user/local.test.quorvel.service", "[Unit]\n");
  rig.registration->current = LoginState::enabled;
  EXPECT_EQ(rig.item->mechanism(), Mechanism::smAppService);
  EXPECT_EQ(rig.item->statusDescription(), QStringLiteral("On (autostart)"));
  // With the state unknown the registration no longer wins, so mechanism() falls back to the
  // leftover unit even though the text reads Unknown.
  rig.registration->current = LoginState::unknown;
  EXPECT_EQ(rig.item->statusDescription(), QStringLiteral("Unknown"));
  EXPECT_EQ(rig.item->mechanism(), Mechanism::launchAgent);
}

TEST(LoginItem, TheUnregisterSwitchTurnsItOffOnlyWhenGiven) {
  Rig rig;
  rig.registration->current = LoginState::enabled;
  // Any other argument returns false without unregistering.
  EXPECT_FALSE(rig.item->handleUnregisterSwitch({QStringLiteral("quorvel"), QStringLiteral("--other")}));
  EXPECT_EQ(rig.registration->unregisters, 0);
  EXPECT_TRUE(rig.item->handleUnregisterSwitch({QStringLiteral("quorvel"), QStringLiteral("--unregister-login-item")}));
  EXPECT_EQ(rig.registration->unregisters, 1);
}

// The real registration: an autostart entry in a temporary config home.
TEST(LoginItem, OnTheRealAutostartEntryEnablingAndDisablingRoundTrips) {
  test::TempDir home;
  const std::filesystem::path executable = "/opt/Quorvel 1.0/quorvel";
  // The real entry and the unit share the id and the temporary home; the entry is written as
  // autostart/local.test.quorvel.desktop under it.
  LoginItem item(std::make_unique<AutostartRegistration>(AutostartEntry("local.test.quorvel", home.path()), executable),
                 SystemdUserUnit("local.test.quorvel", home.path()), executable);
  EXPECT_EQ(item.statusDescription(), QStringLiteral("Off"));
  EXPECT_EQ(item.setEnabled(true), Mechanism::smAppService);
  EXPECT_TRUE(std::filesystem::exists(home / "autostart/local.test.quorvel.desktop"));
  EXPECT_TRUE(item.isEnabled());
  EXPECT_FALSE(item.awaitingApproval());
  // The user switches it off in the desktop's settings: our entry no longer counts.
  test::writeFile(home / "autostart/local.test.quorvel.desktop",
                  "[Desktop Entry]\nType=Application\nExec=q\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(item.isEnabled());
  // Enabling again after the user's switch-off still reports smAppService, and disabling then
  // deletes the entry file.
  EXPECT_EQ(item.setEnabled(true), Mechanism::smAppService);
  EXPECT_EQ(item.setEnabled(false), Mechanism::none);
  EXPECT_FALSE(std::filesystem::exists(home / "autostart/local.test.quorvel.desktop"));
  EXPECT_EQ(item.statusDescription(), QStringLiteral("Off"));
}

}  // namespace
}  // namespace quorvel
