/*
 * Checks the conversion between an argument list and a desktop entry's Exec value in both
 * directions. desktopExecValue writes arguments as one value, quoting and escaping where needed,
 * and desktopExecArguments reads a value back into arguments, dropping field codes. Each written
 * case is read back to its original path, so the two are tested as an inverse pair. Refusals come
 * back as an invalidArgument result from the writer or as an empty optional from the reader.
 */
#include "platform/desktop/desktop_exec.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

// Expected values worked out by hand from the Desktop Entry Specification: quoting for
// reserved characters, then '%' doubled, then the key file's backslash escaping.
TEST(DesktopExec, QuotesReservedCharactersAndEscapesForTheKeyFile) {
  struct Case {
    std::string path;
    std::string value;
  } cases[] = {
      {"/usr/bin/quorvel", "/usr/bin/quorvel"},
      {"/opt/My Apps/quorvel", R"("/opt/My Apps/quorvel")"},
      {R"(/opt/a"b)", R"("/opt/a\\"b")"},
      {"/opt/$HOME/q", R"("/opt/\\$HOME/q")"},
      {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
      {"/opt/a`b", R"("/opt/a\\`b")"},
      {"/opt/100%/q", "/opt/100%%/q"},
      {"/opt/50% off/q", R"("/opt/50%% off/q")"},
      {"/opt/it's", R"("/opt/it's")"},
      {"/opt/a;b&c|d>e<f~g*h?i#j(k)", R"x("/opt/a;b&c|d>e<f~g*h?i#j(k)")x"},
      {"/opt/é/quorvel", "/opt/é/quorvel"},
  };
  for (const Case& c : cases) {
    Result<std::string> value = desktopExecValue({c.path});
    ASSERT_TRUE(value.isOk()) << c.path;
    EXPECT_EQ(*value, c.value) << c.path;
    // Reading the written value must give back exactly the one path, so every layer of quoting and
    // escaping has to undo cleanly.
    EXPECT_EQ(desktopExecArguments(*value), Args{c.path}) << c.value;
  }
  // Only the argument that needs quotes gets them, here the third for its space; the others go out
  // bare, joined by single spaces.
  EXPECT_EQ(*desktopExecValue({"/bin/q", "--flag", "a b"}), R"(/bin/q --flag "a b")");
}

TEST(DesktopExec, RefusesWhatNoEntryCanCarry) {
  // Control characters, DEL, bytes that are not valid UTF-8 and the empty path have no form in an
  // Exec value, so each must be refused rather than written altered.
  for (const std::string& path : {std::string("/opt/new\nline"), std::string("/opt/tab\tq"),
                                  std::string("/opt/cr\rq"), std::string("/opt/del\x7fq"),
                                  std::string("/opt/\xff\xfe"), std::string("")}) {
    Result<std::string> value = desktopExecValue({path});
    ASSERT_FALSE(value.isOk()) << path;
    EXPECT_EQ(value.status().code(), StatusCode::invalidArgument);
  }
  // An empty argument list is refused too, since a value must name a program.
  EXPECT_FALSE(desktopExecValue({}).isOk());
}

TEST(DesktopExec, ReadsInstalledEntriesCommandLines) {
  struct Case {
    std::string value;
    // nullopt means the whole value must be rejected.
    std::optional<Args> args;
  } cases[] = {
      {"firefox %u", Args{"firefox"}},
      {R"("/opt/a b/app" --x %F)", Args{"/opt/a b/app", "--x"}},
      {"app --name=%%x", Args{"app", "--name=%x"}},
      {R"(env\sVAR=1 app)", Args{"env", "VAR=1", "app"}},
      {"  app  ", Args{"app"}},
      {"app; rm -rf ~", std::nullopt},  // reserved characters outside quotes
      {"app $(id)", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {R"("bad \escape")", std::nullopt},
      {"%U", std::nullopt},
      {"", std::nullopt},
  };
  // Field codes such as %u and %F vanish, %% becomes %, \s splits as a space and surrounding
  // spaces are ignored. A lone field code or an empty value leaves no program and reads as
  // nullopt.
  for (const Case& c : cases) EXPECT_EQ(desktopExecArguments(c.value), c.args) << c.value;
}

}  // namespace
}  // namespace quorvel
