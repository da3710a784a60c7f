/*
 * Checks xdgConfigHome against a table of XDG_CONFIG_HOME and HOME settings, setting or unsetting
 * each variable only for the iteration that tests it. An absolute XDG_CONFIG_HOME is used as is;
 * unset, empty or relative values fall back to HOME plus .config, and a relative or unset HOME
 * falls back to the password entry's home directory.
 */
#include "platform/files/xdg_config_home.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Sets (or, with nullopt, unsets) one environment variable for the test's life.
class ScopedEnv {
 public:
  // Saves any current value before overwriting, so the destructor can restore it or unset the
  // variable if it was absent.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct Case {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string expected;  // "<passwd>" stands for the password entry's home
};

TEST(XdgConfigHome, FollowsTheBaseDirectoryRules) {
  // The fallback home is read from the password entry of the running user, so expectations hold on
  // any machine.
  const std::string passwd = ::getpwuid(::getuid())->pw_dir;
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/config", "/home/u", "/home/u/.config"},
      {std::nullopt, "relative-home", "<passwd>/.config"},
      {std::nullopt, std::nullopt, "<passwd>/.config"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    std::string expected = c.expected;
    // The placeholder is 8 characters long, so substr(8) keeps the remainder, for example
    // "/.config".
    if (expected.starts_with("<passwd>")) expected = passwd + expected.substr(8);
    auto got = xdgConfigHome();
    ASSERT_TRUE(got.isOk()) << got.status().toString();
    // Names both inputs, with "(unset)" for nullopt, so a failing row can be identified.
    EXPECT_EQ(got.value(), expected) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quorvel
