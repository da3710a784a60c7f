// The focused element on a private desktop: an X server, a session bus with the accessibility
// bus of at-spi2-core on it, and another app with two text fields in one window.
#include "app/desktop/x11_front_app.h"

#include "app/desktop/desktop_display.h"
#include "app/desktop/null_desktop_parts.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include "platform/desktop/atspi_focus.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_focus_probe.h"
#include "support/desktop/child_process.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/scene/x_driver.h"
#include "support/temp_dir.h"
#include "wait_until.h"
#include "x11_desktop_parts.h"

namespace quorvel {
namespace {

constexpr std::uint8_t kTab = 23;

using test::waitUntil;  // runs the loop, where the bus's events arrive

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The accessible object `front` sees focused; 0 for none.
std::uint64_t accessibleObject(const X11FrontApp& front) {
  const auto element = front.current();
  return element && element->accessible ? *element->accessible : 0;
}

class X11FrontAppTest : public ::testing::Test {
 protected:
  X11FrontAppTest() {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    if (const char* display = std::getenv("DISPLAY")) savedDisplay_ = display;
    ::setenv("DISPLAY", x_.display().c_str(), 1);
  }
  ~X11FrontAppTest() override {
    session_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("focus-test-session"));
    if (savedDisplay_.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
    }
  }

  std::vector<std::string> desktopEnvironment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + dbus_.address(), "DISPLAY=" + x_.display(),
            "XDG_RUNTIME_DIR=" + runtime_.string(), "HOME=" + dir_.path().string()};
  }
  void startAccessibilityBus() {
    launcher_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{QUORVEL_ATSPI_BUS_LAUNCHER, "--launch-immediately"}, desktopEnvironment());
    session_ = QDBusConnection::connectToBus(QString::fromStdString(dbus_.address()), QStringLiteral("focus-test-session"));
    ASSERT_TRUE(session_.isConnected());
    ASSERT_TRUE(waitUntil([&] { return session_.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }));
  }
  // Our listener on a private accessibility bus, once its registry has taken it; null when it
  // could not be made.
  std::unique_ptr<AtspiFocus> listeningAccessibility() {
    startAccessibilityBus();
    auto accessibility = AtspiFocus::connect(session_, 5'000);  // generous: the machine may be busy
    const AtspiFocus* events = accessibility.get();
    if (events == nullptr || !waitUntil([&] { return events->listening(); })) return nullptr;
    return accessibility;
  }
  // The other app, which reports its focused field on the accessibility bus unless
  // `accessible` is false (as Qt does with the desktop's accessibility off); its window's id
  // once it is on screen.
  std::uint32_t startTwoFields(bool accessible = true) {
    const auto ready = dir_ / "fields.ready";
    auto environment = desktopEnvironment();
    environment.push_back("QT_QPA_PLATFORM=xcb");
    if (accessible) environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{QUORVEL_TWO_FIELD_APP, ready.string()},
                                                environment);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }));
    return static_cast<std::uint32_t>(std::stoul("0" + readAll(ready)));
  }
  // Gives `client` the focus; where X has it then, or none when it never got there.
  std::optional<FocusToken> focusOn(std::uint32_t client) {
    driver_.focus(client);
    auto probed = X11Connection::forDisplay(x_.display());
    X11FocusProbe window(*probed);
    std::optional<FocusToken> focused;
    waitUntil([&] {
      const auto token = window.focus();
      if (token.isOk() && token.value() && token.value()->client == client) focused = token.value();
      return focused.has_value();
    });
    return focused;
  }
  void tab() {
    driver_.press(kTab);
    driver_.release(kTab);
  }

  test::TempDir dir_;
  std::filesystem::path runtime_ = dir_ / "run";
  test::XvfbSession x_{"1024x768x24"};
  test::DbusSession dbus_;
  test::XDriver driver_{x_.display()};
  std::string savedDisplay_;
  std::unique_ptr<test::ChildProcess> launcher_;
  std::unique_ptr<test::ChildProcess> app_;
  QDBusConnection session_{QString()};
};

TEST_F(X11FrontAppTest, TwoFieldsOfOneWindowAreTwoElements) {
  auto accessibility = listeningAccessibility();
  ASSERT_NE(accessibility, nullptr);
  test::X11DesktopParts parts(std::move(X11Connection::open()).value(), nullptr, std::move(accessibility));
  X11FrontApp& focus = parts.front;
  auto probed = X11Connection::forDisplay(x_.display());
  X11FocusProbe window(*probed);

  const std::uint32_t fields = startTwoFields();
  ASSERT_NE(fields, 0u);
  driver_.focus(fields);
  const auto accessible = [&] { return accessibleObject(focus); };
  ASSERT_TRUE(waitUntil([&] { return accessible() != 0; }));
  const std::uint64_t first = accessible();
  const auto firstWindow = window.focus();

  tab();
  ASSERT_TRUE(waitUntil([&] { return accessible() != 0 && accessible() != first; }));
  const std::uint64_t second = accessible();
  // The X focus alone cannot tell the two apart.
  ASSERT_TRUE(firstWindow.isOk() && window.focus().isOk());
  EXPECT_EQ(window.focus().value(), firstWindow.value());

  tab();
  EXPECT_TRUE(waitUntil([&] { return accessible() == first; }));
  EXPECT_NE(first, second);
}

// Into a field the app reports, what counts as typed is what the field showed: the whole of a
// text it took, and no more than it had shown once another field took the focus, after which
// nothing more goes out.
TEST_F(X11FrontAppTest, TypingIntoAReportedFieldCountsWhatTheFieldShowed) {
  auto accessibility = listeningAccessibility();
  ASSERT_NE(accessibility, nullptr);
  test::X11DesktopParts parts(std::move(X11Connection::open()).value(), nullptr, std::move(accessibility));
  X11Typing& input = parts.typing;
  const std::uint32_t fields = startTwoFields();
  ASSERT_NE(fields, 0u);
  driver_.focus(fields);
  const auto accessible = [&] { return accessibleObject(parts.front); };
  ASSERT_TRUE(waitUntil([&] { return accessible() != 0; }));
  const std::uint64_t first = accessible();
  const QString text = QStringLiteral("hello");

  input.beginTyping(text);
  ASSERT_TRUE(input.taken().has_value());
  const auto sent = input.type(text);
  ASSERT_TRUE(sent.status.isOk()) << sent.status.message();
  EXPECT_EQ(sent.units, text.size());
  ASSERT_TRUE(waitUntil([&] { return input.caughtUp(); }));
  const auto whole = input.taken();
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->units, text.size());
  EXPECT_TRUE(whole->status.isOk()) << whole->status.message();
  input.endTyping();

  input.beginTyping(text + text);
  ASSERT_TRUE(input.type(text).status.isOk());
  tab();
  ASSERT_TRUE(waitUntil([&] { return accessible() != 0 && accessible() != first; }));
  ASSERT_TRUE(waitUntil([&] { return input.caughtUp(); }));
  const auto part = input.taken();
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->units, text.size());
  EXPECT_FALSE(part->status.isOk());
  EXPECT_TRUE(part->focusLeft);
  const auto more = input.type(text);
  EXPECT_EQ(more.units, 0);
  EXPECT_TRUE(more.focusLeft);
  input.endTyping();
}

TEST_F(X11FrontAppTest, TrustedOnAnXServerWithXtestAndXInput) {
  EXPECT_TRUE(test::X11DesktopParts(std::move(X11Connection::open(x_.display())).value()).session.isTrusted());
  // No server: no connection, and the null parts, which cannot type.
  DesktopDisplay none = DesktopDisplay::open(":-1");
  EXPECT_FALSE(none.answers());
  EXPECT_EQ(none.take(), nullptr);
  EXPECT_FALSE(NullAccessibility().isTrusted());
  // The connection goes to the desktop's parts once: a second taking finds none, and says why.
  DesktopDisplay display = DesktopDisplay::open(x_.display());
  ASSERT_TRUE(display.answers());
  std::unique_ptr<X11Connection> connection = display.take();
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(test::X11DesktopParts(std::move(connection)).session.isTrusted());
  EXPECT_EQ(display.take(), nullptr);
  EXPECT_FALSE(display.why().empty());
}

TEST_F(X11FrontAppTest, WithoutAnAccessibilityBusTheFocusWindowStands) {
  EXPECT_EQ(AtspiFocus::connect(QDBusConnection(QString())), nullptr);
  test::X11DesktopParts parts(std::move(X11Connection::open()).value());
  X11FrontApp& focus = parts.front;
  const std::uint32_t fields = startTwoFields();
  const auto token = focusOn(fields);
  ASSERT_TRUE(token.has_value());
  const auto element = focus.current();
  ASSERT_TRUE(element.has_value());
  EXPECT_EQ(element->window, (std::uint64_t{token->focus} << 32) | fields);
  EXPECT_EQ(element->accessible, std::nullopt);
}

// The app reports no accessible object, so its two fields look alike to X: a click into its
// window or a Tab key may have moved the focus between them, a click elsewhere has not.
TEST_F(X11FrontAppTest, WhereTheAppReportsNoFieldAClickIntoItsWindowOrATabMovesTheFocus) {
  auto accessibility = listeningAccessibility();
  ASSERT_NE(accessibility, nullptr);
  test::X11DesktopParts parts(std::move(X11Connection::open()).value(), nullptr, std::move(accessibility));
  X11FrontApp& focus = parts.front;
  parts.hotkeys.start();
  const std::uint32_t fields = startTwoFields(false);
  ASSERT_NE(fields, 0u);
  ASSERT_TRUE(focusOn(fields).has_value());
  struct Step {
    const char* name;
    std::function<void()> input;
    bool moved;
  };
  const std::vector<Step> steps = {
      {"a click beside the window", [&] { driver_.click(fields, 600, 50); }, false},
      {"a click into the other field", [&] { driver_.click(fields, 200, 75); }, true},
      {"a Tab key", [&] { tab(); }, true},
  };
  for (const Step& step : steps) {
    const auto before = focus.current();
    ASSERT_TRUE(before.has_value()) << step.name;
    EXPECT_EQ(before->accessible, std::nullopt) << step.name;
    step.input();
    const auto after = focus.current();
    ASSERT_TRUE(after.has_value()) << step.name;
    EXPECT_EQ(before->sameField(*after), !step.moved) << step.name;
  }
}

TEST(NullDesktopParts, SayWhyTheyCannotTypeAndFindNothingInFront) {
  NullTyping typing("cannot connect to the X display :-1");
  const auto typed = typing.type(QStringLiteral("a"));
  EXPECT_EQ(typed.units, 0);
  EXPECT_EQ(typed.status.code(), StatusCode::unavailable);
  EXPECT_EQ(typed.status.message(), "cannot connect to the X display :-1");
  EXPECT_EQ(typing.paste(true).code(), StatusCode::unavailable);
  const NullFrontApp front;
  EXPECT_EQ(front.identifier(), std::nullopt);
  EXPECT_EQ(front.current(), std::nullopt);
  EXPECT_FALSE(NullGrabs().isEnabled());
  EXPECT_EQ(NullKeyState().modifierFlags(), 0u);
}

}  // namespace
}  // namespace quorvel
