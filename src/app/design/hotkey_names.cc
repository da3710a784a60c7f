#include "app/design/hotkey_names.h"

#include <QtGlobal>

#include "app/support/localizer.h"

namespace quorvel {
namespace {

// Made at run time from the hotkey's display name; listed so the table tools see them.
constexpr const char* kNames[] = {
    QT_TRANSLATE_NOOP("Quorvel", "Right ⌘"),
    QT_TRANSLATE_NOOP("Quorvel", "Right ⌥"),
};
constexpr const char* kObjects[] = {
    QT_TRANSLATE_NOOP("Quorvel", "hold Right ⌘"),
    QT_TRANSLATE_NOOP("Quorvel", "hold Right ⌥"),
};

}  // namespace

const char* HotkeyNames::nameKey(Hotkey hotkey) { return kNames[hotkey.value()]; }
const char* HotkeyNames::objectKey(Hotkey hotkey) { return kObjects[hotkey.value()]; }

QString HotkeyNames::localizedName(Hotkey hotkey) { return Localizer::tr(nameKey(hotkey)); }
QString HotkeyNames::localizedObject(Hotkey hotkey) { return Localizer::tr(objectKey(hotkey)); }

}  // namespace quorvel
