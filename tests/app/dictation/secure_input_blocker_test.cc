/*
 * Checks how a secure-input holder is classified into a kind and turned into a blocker. The
 * classifier matches the identifier regardless of case and falls back to WM_CLASS when there is no
 * identifier or it is not recognised. A blocker keeps a name only when the kind uses one and the
 * name is not blank.
 */
#include "app/dictation/secure_input_blocker.h"

#include <gtest/gtest.h>

#include "app/dictation/secure_input_classifier.h"

namespace quorvel {
namespace {

using K = SecureInputKind;

TEST(SecureInputClassifier, KindsByIdentifier) {
  struct Case {
    std::optional<std::string> id;
    bool hasHolder;
    std::optional<std::string> wmClass;
    K expected;
  };
  // With no holder the kind is unknown whatever the identifier is. A listed identifier also
  // matches when more dot-separated parts follow it, as the Chrome renderer does, but not when
  // letters follow it, as "firefoxy" shows.
  const Case cases[] = {
      {"com.google.Chrome", false, {}, K::unknown},
      {std::nullopt, true, {}, K::otherApp},
      {"", true, {}, K::otherApp},
      {"org.gnome.TextEditor", true, {}, K::otherApp},
      {"com.google.Chrome.helper.renderer", true, {}, K::browser},
      {"COM.GOOGLE.CHROME", true, {}, K::browser},
      {"dev.warp.Warp-Stable", true, {}, K::terminal},
      {"dev.warp.Warp-Nightly", true, {}, K::otherApp},  // "-", not ".", after "dev.warp.Warp"
      {"com.apple.SecurityAgent", true, {}, K::passwordPrompt},
      {"firefox-esr", true, {}, K::browser},
      {"org.gnome.Terminal", true, {}, K::terminal},
      {"xterm", true, {}, K::terminal},
      {"gcr-prompter", true, {}, K::passwordPrompt},
      {std::nullopt, true, "Pinentry-gtk-2", K::passwordPrompt},  // a prompt by WM_CLASS only
      {"org.example.Unlisted", true, "XTerm", K::terminal},
      {std::nullopt, true, "URxvt", K::terminal},  // a terminal by WM_CLASS only
      {"firefoxy", true, {}, K::otherApp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecureInputClassifier::kind(c.id, c.hasHolder, c.wmClass), c.expected) << c.id.value_or("<none>");
  }
}

TEST(SecureInputBlocker, NamesAreKeptOnlyWhereTheTextsUseThem) {
  const QString spaces = QStringLiteral("  ");
  struct Case {
    std::optional<SecureInputHolder> holder;
    SecureInputBlocker expected;
  };
  // A holder known only by its pid comes out unknown, while the password prompt keeps its kind
  // even with no name. A name with blank characters only collapses the blocker to unknown, but
  // surrounding spaces around real text are kept as written.
  const Case cases[] = {
      {std::nullopt, SecureInputBlocker(K::unknown)},
      {SecureInputHolder{.pid = 42}, SecureInputBlocker(K::unknown)},
      {SecureInputHolder{.pid = 42, .name = QStringLiteral("Notes")}, SecureInputBlocker(K::otherApp, QStringLiteral("Notes"))},
      {SecureInputHolder{.pid = 1, .name = QStringLiteral("SecurityAgent"), .bundleID = "com.apple.SecurityAgent"},
       SecureInputBlocker(K::passwordPrompt, QStringLiteral("SecurityAgent"))},
      {SecureInputHolder{.pid = 1, .bundleID = "com.apple.SecurityAgent"}, SecureInputBlocker(K::passwordPrompt)},
      {SecureInputHolder{.pid = 1, .name = spaces, .bundleID = "firefox"}, SecureInputBlocker(K::unknown)},
      {SecureInputHolder{.pid = 1, .name = QStringLiteral("\n\t"), .bundleID = "firefox"}, SecureInputBlocker(K::unknown)},
      {SecureInputHolder{.pid = 1, .name = QStringLiteral(" Firefox "), .bundleID = "firefox"},
       SecureInputBlocker(K::browser, QStringLiteral(" Firefox "))},
  };
  for (const auto& c : cases) EXPECT_EQ(SecureInputBlocker::from(c.holder), c.expected);

  // A blank name turns any kind into the plain unknown blocker.
  EXPECT_EQ(SecureInputBlocker(K::terminal, spaces), SecureInputBlocker(K::unknown));
  // An unknown blocker drops any name it is given.
  EXPECT_EQ(SecureInputBlocker(K::unknown, QStringLiteral("x")).name(), std::nullopt);
}

}  // namespace
}  // namespace quorvel
