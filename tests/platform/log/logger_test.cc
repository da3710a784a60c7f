/*
 * Tests the logger in two layers: Logger::render, driven by a table of formats and arguments, and
 * the logging calls, captured through a test sink or read back from stderr. The table fixes the
 * printf-like rules, the privacy annotations and the <?> shown for missing or mismatched
 * arguments. The sink fixture installs its capture in SetUp and removes it in TearDown. One test
 * switches the process locale to show that numbers still print with a point.
 */
#include "platform/log/logger.h"

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

struct RenderCase {
  std::string name;
  std::string format;
  std::vector<Logger::Arg> args;
  std::string expected;
};

// gtest prints each parameter through PrintTo; showing only the format keeps the output short
// instead of printing the argument list.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class LoggerRenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(LoggerRenderTest, Renders) {
  const RenderCase& c = GetParam();
  EXPECT_EQ(Logger::render(c.format, c.args), c.expected);
}

using A = std::vector<Logger::Arg>;
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Worth tracing: privatePrecisionTakesBoth shows that %{private}.*f consumes both precision and
// value, so %s gets "x". precisionNegativeFallsBack gives six digits. tooFewArgs and the mismatch
// cases print <?>, and an annotation with no conversion, or before %, is copied as written.
INSTANTIATE_TEST_SUITE_P(
    Specifiers, LoggerRenderTest,
    testing::Values(
        RenderCase{"plain", "no arguments", A{}, "no arguments"},
        RenderCase{"publicString", "model %{public}s loaded", A{std::string_view("tone")}, "model tone loaded"},
        RenderCase{"string", "%s", A{std::string_view("abc")}, "abc"},
        RenderCase{"object", "error: %@", A{std::string_view("boom")}, "error: boom"},
        RenderCase{"private", "text %{private}s end", A{std::string_view("secret words")}, "text <private> end"},
        RenderCase{"privateObject", "%{private}@", A{std::string_view("secret")}, "<private>"},
        RenderCase{"privateNumber", "%{private}s", A{std::int64_t{42}}, "<private>"},
        RenderCase{"privateMissing", "%{private}s", A{}, "<private>"},
        RenderCase{"privateThenPublic", "%{private}s/%{public}s", A{std::string_view("a"), std::string_view("b")}, "<private>/b"},
        RenderCase{"publicInteger", "first sound %{public}ld ms", A{std::int64_t{-12}}, "first sound -12 ms"},
        RenderCase{"publicInt", "%{public}d", A{std::uint64_t{3}}, "3"},
        RenderCase{"publicPrecision", "after %{public}.*f s, peak %{public}ld dBFS: %{public}s",
                   A{std::int64_t{1}, 0.34, std::int64_t{-40}, std::string_view("silence")},
                   "after 0.3 s, peak -40 dBFS: silence"},
        RenderCase{"privatePrecisionTakesBoth", "%{private}.*f|%s", A{std::int64_t{1}, 2.5, std::string_view("x")},
                   "<private>|x"},
        RenderCase{"privateInteger", "%{private}lld|%d", A{std::int64_t{5}, std::int64_t{6}}, "<private>|6"},
        RenderCase{"annotationWithoutConversion", "%{public} x", A{}, "%{public} x"},
        RenderCase{"annotatedPercentIsNotASpecifier", "%{public}%", A{}, "%{public}%"},
        RenderCase{"precision", "%.*f ms", A{std::int64_t{2}, 3.14159}, "3.14 ms"},
        RenderCase{"precisionZero", "%.*f", A{std::int64_t{0}, 2.5}, "2"},
        RenderCase{"precisionUnsigned", "%.*f", A{std::uint64_t{3}, 1.0}, "1.000"},
        RenderCase{"precisionOfInteger", "%.*f", A{std::int64_t{1}, std::int64_t{7}}, "7.0"},
        RenderCase{"precisionNegativeFallsBack", "%.*f", A{std::int64_t{-1}, 1.5}, "1.500000"},
        RenderCase{"int", "%d items", A{std::int64_t{-7}}, "-7 items"},
        RenderCase{"long", "%ld", A{kMin64}, "-9223372036854775808"},
        RenderCase{"longLong", "%lld", A{kMaxU64}, "18446744073709551615"},
        RenderCase{"padded", "%02d:%02d", A{std::int64_t{5}, std::int64_t{12}}, "05:12"},
        RenderCase{"hexByte", "%02x%02x", A{std::uint64_t{0x0a}, std::int64_t{255}}, "0aff"},
        RenderCase{"percent", "100%% done", A{}, "100% done"},
        RenderCase{"trailingPercent", "50%", A{}, "50%"},
        RenderCase{"unknownSpecifier", "%q", A{}, "%q"},
        RenderCase{"tooFewArgs", "%s and %s", A{std::string_view("one")}, "one and <?>"},
        RenderCase{"numberForInt", "%d", A{std::string_view("x")}, "<?>"},
        RenderCase{"stringForPrecision", "%.*f", A{std::string_view("x"), 1.0}, "<?>"},
        RenderCase{"integerAsString", "%s", A{std::int64_t{12}}, "12"},
        RenderCase{"extraArgsIgnored", "%s", A{std::string_view("a"), std::string_view("b")}, "a"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

// Qt's setlocale makes printf("%.2f") print "3,00" in German; the log must not follow it.
TEST(LoggerTest, NumbersIgnoreTheLocale) {
  // Builds a German locale into a temporary directory and later points LOCPATH at it; the test is
  // skipped when localedef cannot build it.
  const test::TempDir locales;
  const std::string build = "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8").string() + " 2>/dev/null";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE (package locales)";
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  // The current locale name is saved so it can be restored right after rendering, before the
  // checks on the result.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char printed[16];
  // snprintf and render run under the same locale, so a comma from the first and a point from the
  // second show that render does not follow it.
  std::snprintf(printed, sizeof printed, "%.2f", 3.0);
  const std::string rendered = Logger::render("%.*f", {std::int64_t{2}, 3.0});
  std::setlocale(LC_ALL, saved.c_str());
  ::unsetenv("LOCPATH");
  ASSERT_STREQ(printed, "3,00");  // the locale really took effect
  EXPECT_EQ(rendered, "3.00");
}

class LoggerSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each record is copied into records_, so tests can read what was logged after the calls
    // return.
    Logger::setSinkForTesting([this](const LogRecord& r) { records_.push_back(r); });
  }
  // Clearing the sink stops later tests from writing into this fixture's destroyed vector through
  // the captured this.
  void TearDown() override { Logger::setSinkForTesting(nullptr); }
  std::vector<LogRecord> records_;
};

TEST_F(LoggerSinkTest, CapturesEachLevelWithSubsystemAndCategory) {
  Logger::setSubsystem("local.brenik.quorvel");
  const Logger log("engine");
  // Passes std::string and long long, which the render table does not use, so the conversion into
  // Logger::Arg is exercised too.
  log.info("loaded %{public}s in %lld ms", std::string("tone"), 12LL);
  log.notice("%s", "plain");
  log.error("transcript %{private}s", std::string("hello world"));
  ASSERT_EQ(records_.size(), 3u);
  EXPECT_EQ(records_[0].subsystem, "local.brenik.quorvel");
  EXPECT_EQ(records_[0].category, "engine");
  EXPECT_EQ(records_[0].level, LogLevel::info);
  EXPECT_EQ(records_[0].message, "loaded tone in 12 ms");
  EXPECT_EQ(records_[1].level, LogLevel::notice);
  EXPECT_EQ(records_[1].message, "plain");
  EXPECT_EQ(records_[2].level, LogLevel::error);
  EXPECT_EQ(records_[2].message, "transcript <private>");
}

// The program names its subsystem once it knows it, after loggers of static lifetime exist.
TEST_F(LoggerSinkTest, ALoggerMadeBeforeTheSubsystemIsNamedWritesUnderIt) {
  // This logger exists before any subsystem is named, yet each record carries the subsystem
  // current at the time of its call.
  const Logger early("config");
  Logger::setSubsystem("local.first");
  early.notice("one");
  Logger::setSubsystem("local.second");
  early.notice("two");
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].subsystem, "local.first");
  EXPECT_EQ(records_[1].subsystem, "local.second");
  EXPECT_EQ(records_[1].category, "config");
}

TEST_F(LoggerSinkTest, ConvertsArgumentTypes) {
  const Logger log("c");
  // true renders as 1, the uint8_t 200 stays 200, and the int precision 1 with the float 0.3f
  // gives 0.3.
  log.notice("%d %d %ld %.*f", true, static_cast<std::uint8_t>(200), -3L, 1, 0.3f);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].message, "1 200 -3 0.3");
}

TEST_F(LoggerSinkTest, RestoringTheSinkStopsCapture) {
  // Clearing the sink inside the test means records_ must stay empty and the line goes to the
  // default destination.
  Logger::setSinkForTesting(nullptr);
  Logger::setSubsystem("local.test");
  testing::internal::CaptureStderr();
  Logger("cat").error("count %d", 3);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(records_.empty());
  // Without a journal to take it, the line must still be seen.
  if (access("/run/systemd/journal/socket", W_OK) == 0) {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_TRUE(printed.ends_with(" [local.test:cat] error: count 3\n")) << printed;
  }
}

TEST_F(LoggerSinkTest, TheStderrSwitchWinsOverTheJournal) {
  // With QUORVEL_LOG_TO_STDERR set, the line reaches stderr even where a journal exists; the
  // variable is unset right after capture so other tests do not see it.
  Logger::setSinkForTesting(nullptr);
  ::setenv("QUORVEL_LOG_TO_STDERR", "1", 1);
  Logger::setSubsystem("local.test");
  testing::internal::CaptureStderr();
  Logger("cat").notice("to %s", "stderr");
  const std::string printed = testing::internal::GetCapturedStderr();
  ::unsetenv("QUORVEL_LOG_TO_STDERR");
  EXPECT_TRUE(printed.ends_with(" [local.test:cat] notice: to stderr\n")) << printed;
}

}  // namespace
}  // namespace quorvel
