/*
 * Checks the texts that SecureInputCopy builds for a blocker: the title, the not-typed line, the
 * menu item, the notification body, the help reason and the help steps. kKeys uses each lookup key
 * as its own translation, so the expected strings show the keys themselves. A custom lookup shows
 * that the app name is put in after the lookup. A default-constructed copy uses the shipped table
 * and its Linux wording.
 */
#include "app/dictation/secure_input_copy.h"

#include <gtest/gtest.h>
#include "support/qt/utf8.h"

namespace quorvel {
namespace {

using K = SecureInputKind;

using test::u;

// The identity lookup turns every text into its own key.
const SecureInputCopy kKeys([](const char* key) { return QString::fromUtf8(key); });

TEST(SecureInputCopy, EveryTextByCase) {
  // There is one blocker for each kind, and none stands for having no blocker at all.
  const std::optional<SecureInputBlocker> browser = SecureInputBlocker(K::browser, u("Firefox"));
  const std::optional<SecureInputBlocker> terminal = SecureInputBlocker(K::terminal, u("XTerm"));
  const std::optional<SecureInputBlocker> other = SecureInputBlocker(K::otherApp, u("KeePassXC"));
  const std::optional<SecureInputBlocker> prompt = SecureInputBlocker(K::passwordPrompt, u("gcr-prompter"));
  const std::optional<SecureInputBlocker> unknown = SecureInputBlocker(K::unknown);
  const std::optional<SecureInputBlocker> none;

  EXPECT_EQ(kKeys.title(browser), u("Firefox is blocking typing"));
  EXPECT_EQ(kKeys.title(prompt), u("macOS is waiting for a password"));  // never the prompt's name
  // Without a blocker, the title falls back to a general wording.
  EXPECT_EQ(kKeys.title(none), u("Typing is blocked"));
  EXPECT_EQ(kKeys.notTyped(other), u("KeePassXC is blocking typing — the text is in the Quorvel menu"));
  EXPECT_EQ(kKeys.notTyped(prompt), u("macOS is waiting for a password — the text is in the Quorvel menu"));
  // An unknown blocker, which has no name, gets the same general wording as having no blocker.
  EXPECT_EQ(kKeys.notTyped(unknown), u("Typing is blocked — the text is in the Quorvel menu"));
  EXPECT_EQ(kKeys.menuItem(terminal), u("Typing blocked: XTerm"));
  // The password prompt's menu item uses a fixed wording; an unknown blocker gets the general
  // title.
  EXPECT_EQ(kKeys.menuItem(prompt), u("Typing blocked: the macOS password window"));
  EXPECT_EQ(kKeys.menuItem(unknown), u("Typing is blocked"));

  // A terminal is told to turn off its secure keyboard entry, while another app is told about an
  // open password field.
  EXPECT_EQ(kKeys.notificationBody(terminal),
            u("XTerm has Secure Keyboard Entry on. Turn it off in the app's menu. The dictated text is in the Quorvel menu."));
  EXPECT_EQ(kKeys.notificationBody(other),
            u("A password field is open in KeePassXC. Go there and click outside the field. The dictated text is in the "
              "Quorvel menu."));
  EXPECT_EQ(kKeys.notificationBody(none),
            u("An app turned on secure input — usually it is a password field. Find the open password field and click "
              "outside it. The dictated text is in the Quorvel menu."));

  EXPECT_EQ(kKeys.helpWhy(browser),
            u("macOS doesn't let apps type while a password field is open — that's how passwords are protected. Right "
              "now secure input is held by Firefox."));
  // Without a name, the reason says that no holder is known.
  EXPECT_EQ(kKeys.helpWhy(unknown),
            u("macOS doesn't let apps type while a password field is open — that's how passwords are protected. macOS "
              "doesn't say which app holds it."));
  EXPECT_EQ(kKeys.helpSteps(browser),
            QStringList({u("Go to Firefox and click anywhere on the page, outside the password field."),
                         u("Didn't help? Restart Firefox.")}));
  // A terminal's first step points to its own menu setting; another app's second step is to
  // restart it.
  EXPECT_EQ(kKeys.helpSteps(terminal)[0], u("In the XTerm menu, turn off Secure Keyboard Entry."));
  EXPECT_EQ(kKeys.helpSteps(other)[1], u("Didn't help? Restart KeePassXC."));
  EXPECT_EQ(kKeys.helpSteps(prompt),
            QStringList({u("Enter the password or close the password window."),
                         u("Can't see the window? It may be behind other windows or on another desktop.")}));
  // Having no blocker still yields two steps.
  EXPECT_EQ(kKeys.helpSteps(none).size(), 2);
}

TEST(SecureInputCopy, NamesAreFilledLiterallyAfterTheLookup) {
  // The name holds %, %@ and %1 so that any placeholder expansion of the name would show in the
  // result.
  const std::optional<SecureInputBlocker> percent = SecureInputBlocker(K::otherApp, u("100% %@ %1 App"));
  EXPECT_EQ(kKeys.title(percent), u("100% %@ %1 App is blocking typing"));
  EXPECT_EQ(kKeys.helpSteps(percent)[1], u("Didn't help? Restart 100% %@ %1 App."));
  // Only the title's key is translated; every other key still maps to itself.
  const SecureInputCopy translated([](const char* key) {
    return QString::fromUtf8(key) == u("%@ is blocking typing") ? u("%@ blockiert die Eingabe") : QString::fromUtf8(key);
  });
  // The name goes into the translated pattern unchanged.
  EXPECT_EQ(translated.title(percent), u("100% %@ %1 App blockiert die Eingabe"));
}

TEST(SecureInputCopy, ShippedTableGivesLinuxWording) {
  // The default-constructed copy reads the shipped table.
  const SecureInputCopy shipped;
  const std::optional<SecureInputBlocker> prompt = SecureInputBlocker(K::passwordPrompt);
  const std::optional<SecureInputBlocker> terminal = SecureInputBlocker(K::terminal, u("XTerm"));
  // The shipped table replaces the key's wording for the password prompt.
  EXPECT_EQ(shipped.title(prompt), u("The system is waiting for a password"));
  EXPECT_EQ(shipped.menuItem(prompt), u("Typing blocked: a system password window"));
  EXPECT_EQ(shipped.notificationBody(terminal),
            u("XTerm has Secure Keyboard on. Turn it off in the app's menu. The dictated text is in the Quorvel menu."));
  EXPECT_EQ(shipped.notificationBody(std::nullopt),
            u("An app is holding the keyboard — usually a password field or a password window. Click outside the "
              "field or close the window. The dictated text is in the Quorvel menu."));
  EXPECT_EQ(shipped.helpWhy(std::nullopt),
            u("No app can type while a password window holds the keyboard — that's how passwords are protected. The "
              "system doesn't say which app holds it."));
  EXPECT_EQ(shipped.title(terminal), u("XTerm is blocking typing"));  // no entry: the key itself
}

}  // namespace
}  // namespace quorvel
