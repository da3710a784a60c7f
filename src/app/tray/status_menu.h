#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/dictation/secure_input_blocker.h"
#include "app/dictation/secure_input_copy.h"
#include "app/tray/status_presentation.h"

namespace quorvel {

// The status item's menu as rows, built afresh from the state at each opening. Values put into
// titles have their '&' doubled, so no mnemonic is read into them.
struct StatusMenu {
  enum class Action {
    none,
    showSecureInputHelp,
    showPermissions,
    useRightOption,
    showSettings,
    copyLastTranscript,
    copyUntypedRest,
    togglePause,
    chooseHotkey,
    showAbout,
    quit,
  };

  struct Entry {
    enum class Kind { header, item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    Action action = Action::none;
    // A warning item's symbol name; empty for the others.
    QString symbol;
    QString shortcut;
    // chooseHotkey: the hotkey's raw value, checked when it is the current one.
    QString data;
    bool checked = false;
    DotRole dot = DotRole::success;  // header only
    std::vector<Entry> children;     // submenu only

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The windows the app has, each opened from its own row.
  struct Windows {
    bool settings = false;
    bool permissions = false;
    bool secureInputHelp = false;
  };

  struct Input {
    StatusFacts facts;
    std::optional<SecureInputBlocker> blocker;  // after the refresh
    const SecureInputCopy* copy = nullptr;      // names the blocker
    std::optional<QString> conflictingApp;
    bool settingsWarnings = false;
    bool hasLastTranscript = false;
    bool hasUntypedRest = false;  // typing stopped part-way through the last transcript
    bool dictationEnabled = true;
    Windows windows;
  };

  StatusMenu() = delete;

  static std::vector<Entry> build(const Input& input);
  // '&' → "&&": a value shown in a menu title as it is.
  static QString literal(const QString& value);
};

}  // namespace quorvel
