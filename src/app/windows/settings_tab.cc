/*
 * Maps each settings tab to its raw string and its title key, and a raw string back to a tab.
 */
#include "app/windows/settings_tab.h"

namespace quorvel {

std::string_view rawValue(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return "general";
    case SettingsTab::recording: return "recording";
    case SettingsTab::diagnostics: return "diagnostics";
    case SettingsTab::about: return "about";
  }
  // Reached only for a value outside the enum, which falls back to general.
  return "general";
}

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw) {
  for (const SettingsTab tab : allSettingsTabs()) {
    // Searches the four tabs in order; an unknown or empty string yields none.
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

const char* settingsTabTitle(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return "General";
    case SettingsTab::recording: return "Recording";
    case SettingsTab::diagnostics: return "Diagnostics";
    case SettingsTab::about: return "About";
  }
  return "General";
}

}  // namespace quorvel
