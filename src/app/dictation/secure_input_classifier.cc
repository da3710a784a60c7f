/*
 * Classifies a secure-input holder by matching its desktop-file ID, then its WM_CLASS class,
 * against fixed lists of password prompts, browsers and terminals. Both sides are lowercased. An
 * entry matches an identifier equal to it or one that continues it after a dot. The lists are
 * tried in that order, so an identifier that fits two lists gets the earlier list's kind. A holder
 * that matches nothing is otherApp, and a missing holder is unknown.
 */
#include "app/dictation/secure_input_classifier.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string_view>

namespace quorvel {
namespace {

// Desktop-file IDs of Linux programs follow the macOS identifiers of the same kind.
constexpr std::array<std::string_view, 11> kPasswordPrompts = {
    "com.apple.loginwindow", "com.apple.SecurityAgent",
    "gcr-prompter", "pinentry-gnome3", "pinentry-gtk-2", "pinentry-qt", "ssh-askpass",
    "org.kde.ksshaskpass", "polkit-gnome-authentication-agent-1",
    "org.kde.polkit-kde-authentication-agent-1", "lxpolkit",
};
constexpr std::array<std::string_view, 25> kBrowsers = {
    "com.google.Chrome", "org.chromium.Chromium", "com.apple.Safari",
    "com.apple.SafariTechnologyPreview", "org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition",
    "org.mozilla.nightly", "org.torproject.torbrowser", "company.thebrowser.Browser",
    "ru.yandex.desktop.yandex-browser", "com.microsoft.edgemac", "com.brave.Browser",
    "com.operasoftware.Opera", "com.operasoftware.OperaGX", "com.vivaldi.Vivaldi",
    "app.zen-browser.zen", "com.kagi.kagimacOS",
    "firefox", "firefox-esr", "chromium", "google-chrome", "brave-browser", "vivaldi-stable",
    "microsoft-edge", "org.gnome.Epiphany",
};
// Then the WM_CLASS classes of terminals that many install without a desktop file.
constexpr std::array<std::string_view, 45> kTerminals = {
    "com.apple.Terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty", "dev.warp.Warp-Stable",
    "dev.warp.Warp-Preview", "dev.warp.Warp", "com.github.wez.wezterm", "net.kovidgoyal.kitty",
    "org.alacritty", "co.zeit.hyper", "org.tabby", "com.raphaelamorim.rio", "com.cmuxterm.app",
    "xterm", "debian-xterm", "uxterm", "org.gnome.Terminal", "org.gnome.Console",
    "org.kde.konsole", "xfce4-terminal", "kitty", "Alacritty", "org.wezfurlong.wezterm",
    "terminator", "com.gexperts.Tilix", "lxterminal", "mate-terminal", "foot",
    "URxvt", "Rxvt", "St", "st-256color", "Sakura", "qterminal", "terminology", "Gnome-terminal",
    "konsole", "Tilix", "Roxterm", "Guake", "Tilda", "Yakuake", "Eterm", "mlterm", "kgx",
};

std::string lowered(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool listed(std::span<const std::string_view> entries, const std::string& id) {
  for (std::string_view entry : entries) {
    // Entries are lowercased on every call, so mixed-case entries like "com.apple.Safari" compare
    // equal to any casing of the identifier.
    const std::string e = lowered(entry);
    // The size check keeps the index in range. Entry "firefox" matches "firefox" and
    // "firefox.desktop" but not "firefoxy". "st" matches "st.x" but not "sterm".
    if (id == e || (id.size() > e.size() && id.starts_with(e) && id[e.size()] == '.')) return true;
  }
  return false;
}

std::optional<SecureInputKind> listedKind(const std::optional<std::string>& identifier) {
  // An absent or empty identifier yields no kind, so the caller moves on to the next identifier.
  if (!identifier || identifier->empty()) return std::nullopt;
  const std::string id = lowered(*identifier);
  if (listed(kPasswordPrompts, id)) return SecureInputKind::passwordPrompt;
  if (listed(kBrowsers, id)) return SecureInputKind::browser;
  if (listed(kTerminals, id)) return SecureInputKind::terminal;
  return std::nullopt;
}

}  // namespace

SecureInputKind SecureInputClassifier::kind(const std::optional<std::string>& bundleID, bool hasHolder,
                                            const std::optional<std::string>& wmClass) {
  // Without a holder the identifiers are ignored.
  if (!hasHolder) return SecureInputKind::unknown;
  if (auto kind = listedKind(bundleID)) return *kind;
  if (auto kind = listedKind(wmClass)) return *kind;
  // A known holder on no list still gets a kind, which the blocker keeps only if it also has a
  // name.
  return SecureInputKind::otherApp;
}

}  // namespace quorvel
