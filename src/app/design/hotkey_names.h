#pragma once

#include <QString>

#include "shared/hotkey.h"

namespace quorvel {

// The hotkey's name as menus and windows show it, through the text tables: its display name
// ("Right ⌘") as the key, and the object form looked up under "hold " + that name, which the
// English table words for this desktop ("Right Super"). A key without an entry is its own text.
struct HotkeyNames {
  HotkeyNames() = delete;

  static QString localizedName(Hotkey hotkey);
  static QString localizedObject(Hotkey hotkey);

  // The untranslated keys, for callers that build sentences around them.
  static const char* nameKey(Hotkey hotkey);
  static const char* objectKey(Hotkey hotkey);
};

}  // namespace quorvel
