/*
 * Builds the user-visible texts about blocked typing. Each method first maps the optional blocker
 * to one of five cases, then picks an English key for that case and passes it to `localize`. For
 * browser, terminal and other-app blockers it also fills the key's "%@" with the blocker's name.
 * Title, notTyped, menuItem and helpWhy use one wording for all three named kinds, while
 * notificationBody and helpSteps give each its own. A missing blocker and an unknown kind share
 * the generic texts.
 */
#include "app/dictation/secure_input_copy.h"

#include "app/support/localizer.h"

namespace quorvel {
namespace {

// `other` covers both no blocker and the unknown kind.
enum class Case { browser, terminal, otherApp, passwordPrompt, other };

// The blocker's invariant gives the three named kinds a name.
Case caseOf(const std::optional<SecureInputBlocker>& blocker) {
  if (!blocker) return Case::other;
  switch (blocker->kind().value()) {
    case SecureInputKind::browser: return Case::browser;
    case SecureInputKind::terminal: return Case::terminal;
    case SecureInputKind::otherApp: return Case::otherApp;
    case SecureInputKind::passwordPrompt: return Case::passwordPrompt;
    case SecureInputKind::unknown: return Case::other;
  }
  // Reached only for a value outside the enum's five cases.
  return Case::other;
}

// These are the only cases whose name is dereferenced. The blocker's constructor turns a browser,
// terminal or other-app kind without a name into unknown, so the name is set here.
bool named(Case c) { return c == Case::browser || c == Case::terminal || c == Case::otherApp; }

}  // namespace

// The default looks every key up through Localizer::tr.
SecureInputCopy::SecureInputCopy() : localize(&Localizer::tr) {}


QString SecureInputCopy::title(const std::optional<SecureInputBlocker>& blocker) const {
  const Case c = caseOf(blocker);
  // With a lookup that returns the key unchanged, a browser named Firefox gives "Firefox is
  // blocking typing".
  if (named(c)) return Localizer::fill(localize("%@ is blocking typing"), {*blocker->name()});
  if (c == Case::passwordPrompt) return localize("macOS is waiting for a password");
  return localize("Typing is blocked");
}

QString SecureInputCopy::notTyped(const std::optional<SecureInputBlocker>& blocker) const {
  const Case c = caseOf(blocker);
  if (named(c)) {
    return Localizer::fill(localize("%@ is blocking typing — the text is in the Quorvel menu"), {*blocker->name()});
  }
  if (c == Case::passwordPrompt) return localize("macOS is waiting for a password — the text is in the Quorvel menu");
  return localize("Typing is blocked — the text is in the Quorvel menu");
}

QString SecureInputCopy::menuItem(const std::optional<SecureInputBlocker>& blocker) const {
  const Case c = caseOf(blocker);
  if (named(c)) return Localizer::fill(localize("Typing blocked: %@"), {*blocker->name()});
  if (c == Case::passwordPrompt) return localize("Typing blocked: the macOS password window");
  return localize("Typing is blocked");
}

QString SecureInputCopy::notificationBody(const std::optional<SecureInputBlocker>& blocker) const {
  switch (caseOf(blocker)) {
    case Case::browser:
      return Localizer::fill(localize("The password field seems to be stuck. Go to %@ and click anywhere outside "
                                      "the input fields. The dictated text is in the Quorvel menu."),
                             {*blocker->name()});
    case Case::terminal:
      return Localizer::fill(localize("%@ has Secure Keyboard Entry on. Turn it off in the app's menu. The "
                                      "dictated text is in the Quorvel menu."),
                             {*blocker->name()});
    case Case::otherApp:
      return Localizer::fill(localize("A password field is open in %@. Go there and click outside the field. The "
                                      "dictated text is in the Quorvel menu."),
                             {*blocker->name()});
    case Case::passwordPrompt:
      return localize("macOS is waiting for a password in a separate window. Enter the password or close the "
                      "window. The dictated text is in the Quorvel menu.");
    case Case::other: break;
  }
  return localize("An app turned on secure input — usually it is a password field. Find the open password field "
                  "and click outside it. The dictated text is in the Quorvel menu.");
}

QString SecureInputCopy::helpWhy(const std::optional<SecureInputBlocker>& blocker) const {
  const QString why =
      localize("macOS doesn't let apps type while a password field is open — that's how passwords are protected.");
  const Case c = caseOf(blocker);
  QString who;
  if (named(c)) {
    who = Localizer::fill(localize("Right now secure input is held by %@."), {*blocker->name()});
  } else if (c == Case::passwordPrompt) {
    who = localize("Right now macOS is waiting for a password in a separate window.");
  } else {
    who = localize("macOS doesn't say which app holds it.");
  }
  // The two sentences are joined by one space. With no blocker the second is always "macOS doesn't
  // say which app holds it."
  return why + QLatin1Char(' ') + who;
}

QStringList SecureInputCopy::helpSteps(const std::optional<SecureInputBlocker>& blocker) const {
  // The name is dereferenced when withName is called, so it is called only in the three named
  // branches.
  const auto withName = [&](const char* key) { return Localizer::fill(localize(key), {*blocker->name()}); };
  switch (caseOf(blocker)) {
    case Case::browser:
      return {withName("Go to %@ and click anywhere on the page, outside the password field."),
              withName("Didn't help? Restart %@.")};
    case Case::terminal:
      // The terminal's second step needs no name, so it is looked up directly.
      return {withName("In the %@ menu, turn off Secure Keyboard Entry."),
              localize("If the terminal is asking for a password (sudo, ssh), enter it or cancel the command.")};
    case Case::otherApp:
      return {withName("Go to %@ and click outside the password field."), withName("Didn't help? Restart %@.")};
    case Case::passwordPrompt:
      return {localize("Enter the password or close the password window."),
              localize("Can't see the window? It may be behind other windows or on another desktop.")};
    case Case::other: break;
  }
  // The generic steps used when no blocker or an unknown one is known.
  return {localize("Find the open password field — in a browser, a password manager or a terminal — and click "
                   "outside it."),
          localize("Didn't help? Restart the app where a password was entered last.")};
}

}  // namespace quorvel
