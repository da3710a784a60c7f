/*
 * Picks the desktop's own autostart settings program from a fixed table, matching each name in
 * $XDG_CURRENT_DESKTOP, and starts it detached. command receives the executable lookup as a
 * parameter, and open supplies QStandardPaths::findExecutable.
 */
#include "platform/desktop/autostart_settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>

namespace quorvel {
namespace {

struct Tool {
  std::string_view desktop;
  std::string_view program;
  std::string_view argument;  // empty: none
};

// Where each desktop lists the apps it starts at login.
constexpr Tool kTools[] = {
    {"GNOME", "gnome-tweaks", ""},
    {"KDE", "systemsettings", "kcm_autostart"},
    {"XFCE", "xfce4-session-settings", ""},
    {"MATE", "mate-session-properties", ""},
    {"X-Cinnamon", "cinnamon-session-properties", ""},
    {"LXQt", "lxqt-config-session", ""},
};

}  // namespace

std::optional<std::vector<std::string>> AutostartSettings::command(
    std::string_view currentDesktop,
    const std::function<std::optional<std::string>(const std::string&)>& findExecutable) {
  // Desktops are tried in list order. For "ubuntu:GNOME", ubuntu has no row and is skipped, and
  // GNOME yields gnome-tweaks if it is installed. A desktop whose tool is not found falls through
  // to the next name.
  while (!currentDesktop.empty()) {
    const std::size_t colon = currentDesktop.find(':');
    const std::string_view desktop = currentDesktop.substr(0, colon);
    currentDesktop = colon == std::string_view::npos ? std::string_view() : currentDesktop.substr(colon + 1);
    for (const Tool& tool : kTools) {
      if (tool.desktop != desktop) continue;
      if (auto program = findExecutable(std::string(tool.program))) {
        std::vector<std::string> argv{*program};
        // Only rows with an argument add a second word, as in systemsettings kcm_autostart for
        // KDE.
        if (!tool.argument.empty()) argv.emplace_back(tool.argument);
        return argv;
      }
    }
  }
  return std::nullopt;
}

bool AutostartSettings::open() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // An unset variable acts as an empty list and yields no command.
  const auto argv = command(desktop != nullptr ? desktop : "", [](const std::string& name) -> std::optional<std::string> {
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(name));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  });
  if (!argv) return false;
  QStringList arguments;
  for (std::size_t i = 1; i < argv->size(); ++i) arguments << QString::fromStdString((*argv)[i]);
  return QProcess::startDetached(QString::fromStdString(argv->front()), arguments);
}

}  // namespace quorvel
