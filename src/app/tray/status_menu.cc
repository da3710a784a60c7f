/*
 * Turns a snapshot of the app state into the status item's menu rows. A header carries the status
 * line and its dot. Warning rows follow, only for problems the user can act on, then the everyday
 * actions, the hotkey submenu, the window rows and Quit. Small helpers build each kind of row, and
 * every value that is not a translated key passes through literal so that its '&' shows as
 * written.
 */
#include "app/tray/status_menu.h"

#include <QtGlobal>

#include "app/design/hotkey_names.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

using Entry = StatusMenu::Entry;
using Action = StatusMenu::Action;

constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";

// Run-time keys, listed for the text tables.
[[maybe_unused]] constexpr const char* kHotkeyTitles[] = {
    QT_TRANSLATE_NOOP("Quorvel", "Hotkey: Right ⌘"),
    QT_TRANSLATE_NOOP("Quorvel", "Hotkey: Right ⌥"),
};

Entry item(QString title, Action action, QString shortcut = {}) {
  Entry entry;
  entry.title = std::move(title);
  entry.action = action;
  entry.shortcut = std::move(shortcut);
  return entry;
}

Entry warning(QString title, Action action, const char* symbol = kWarningSymbol) {
  Entry entry = item(std::move(title), action);
  entry.symbol = QString::fromLatin1(symbol);
  return entry;
}

Entry separator() {
  Entry entry;
  entry.kind = Entry::Kind::separator;
  return entry;
}

// The submenu title is looked up by its English key, e.g. "Hotkey: Right ⌘", which is why those
// keys are listed for the text tables above; each choice row carries the hotkey's raw value in
// data and is checked when it equals current.
Entry hotkeyMenu(Hotkey current) {
  Entry parent;
  parent.kind = Entry::Kind::submenu;
  const QString key = QStringLiteral("Hotkey: ") + QString::fromUtf8(current.displayName());
  parent.title = Localizer::tr(key.toUtf8().constData());
  for (const Hotkey hotkey : Hotkey::allCases()) {
    Entry choice = item(StatusMenu::literal(HotkeyNames::localizedName(hotkey)), Action::chooseHotkey);
    choice.data = QString::fromUtf8(hotkey.rawValue());
    choice.checked = hotkey == current;
    parent.children.push_back(std::move(choice));
  }
  return parent;
}

}  // namespace

QString StatusMenu::literal(const QString& value) {
  QString out = value;
  // Example: "R&D" becomes "R&&D", which a menu shows as "R&D" with no mnemonic underlined.
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

std::vector<Entry> StatusMenu::build(const Input& input) {
  const StatusFacts& facts = input.facts;
  std::vector<Entry> rows;

  Entry header;
  header.kind = Entry::Kind::header;
  header.title = literal(StatusPresentation::statusLine(facts));
  header.dot = StatusPresentation::dot(StatusPresentation::iconState(facts));
  rows.push_back(std::move(header));

  // The blocker row needs all three: something blocking typing, a help window to open, and a copy
  // that names the blocker; if any one is missing, the row is dropped without notice.
  if (input.blocker && input.windows.secureInputHelp && input.copy != nullptr) {
    rows.push_back(warning(literal(input.copy->menuItem(input.blocker)), Action::showSecureInputHelp, "lock.fill"));
  }
  // Without a sound server (`unknown`) the permissions window has nothing to offer for the
  // microphone: the header says what is missing.
  const bool microphoneFixable = facts.microphone != Permissions::Microphone::authorized &&
                                 facts.microphone != Permissions::Microphone::unknown;
  // One row covers both permissions, and it opens the same window as the "How to Use…" row further
  // down.
  if (microphoneFixable || !facts.accessibilityGranted()) {
    rows.push_back(warning(Localizer::tr("Open Permissions…"), Action::showPermissions));
  }
  // Offered only while the hotkey is Right ⌘; once the user switches to Right ⌥, the conflict row
  // is no longer built.
  if (input.conflictingApp && facts.hotkey == Hotkey::rightCommand) {
    rows.push_back(warning(Localizer::format("%@ also listens to Right ⌘ — switch to Right ⌥ Option", {literal(*input.conflictingApp)}),
                           Action::useRightOption));
  }
  if (input.settingsWarnings && input.windows.settings) {
    rows.push_back(warning(Localizer::tr("The settings file has problems — open Settings…"), Action::showSettings));
  }
  rows.push_back(separator());
  if (input.hasLastTranscript) rows.push_back(item(Localizer::tr("Copy Last Transcript"), Action::copyLastTranscript));
  if (input.hasLastTranscript && input.hasUntypedRest)
    rows.push_back(item(Localizer::tr("Copy Rest of Transcript"), Action::copyUntypedRest));
  // The label names what a click will do: with dictation enabled it offers Pause, and while paused
  // it offers Resume.
  rows.push_back(item(Localizer::tr(input.dictationEnabled ? "Pause Dictation" : "Resume Dictation"), Action::togglePause));
  rows.push_back(hotkeyMenu(facts.hotkey));
  rows.push_back(separator());
  if (input.windows.permissions) rows.push_back(item(Localizer::tr("How to Use…"), Action::showPermissions));
  if (input.windows.settings) rows.push_back(item(Localizer::tr("Settings…"), Action::showSettings, QStringLiteral("Ctrl+,")));
  rows.push_back(item(Localizer::tr("About Quorvel"), Action::showAbout));
  rows.push_back(separator());
  rows.push_back(item(Localizer::tr("Quit Quorvel"), Action::quit, QStringLiteral("Ctrl+Q")));
  return rows;
}

}  // namespace quorvel
