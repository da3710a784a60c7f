#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvel {

// The settings window's tabs, in the order the tab strip shows them. The raw value is a tab's
// identity.
enum class SettingsTab { general, recording, diagnostics, about };

constexpr std::array<SettingsTab, 4> allSettingsTabs() {
  return {SettingsTab::general, SettingsTab::recording, SettingsTab::diagnostics, SettingsTab::about};
}

std::string_view rawValue(SettingsTab tab);
// None for any other string.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw);
// The strip's title, a text key.
const char* settingsTabTitle(SettingsTab tab);

}  // namespace quorvel
