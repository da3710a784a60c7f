/*
 * Finds the first installed program for a permission anchor in a fixed table and starts it
 * detached. commandFor walks the entries in order, skips those for other anchors, and returns the
 * first whose finder yields a non-empty path. open uses QStandardPaths as the finder.
 */
#include "app/state/settings_pane_opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace quorvel {
namespace {

struct Entry {
  std::string_view anchor;
  std::string_view program;
  std::vector<std::string> arguments;
};

// Only Privacy_Microphone has entries, so any other anchor yields nullopt. The entry order sets
// the preference among programs.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries{
      {"Privacy_Microphone", "gnome-control-center", {"sound"}},
      {"Privacy_Microphone", "systemsettings", {"kcm_pulseaudio"}},
      {"Privacy_Microphone", "pavucontrol", {"--tab=4"}},
  };
  return entries;
}

}  // namespace

std::optional<SettingsPaneOpener::Command> SettingsPaneOpener::commandFor(std::string_view anchor, const Finder& find) {
  for (const Entry& entry : table()) {
    if (entry.anchor != anchor) continue;
    std::string path = find(std::string(entry.program));
    // With no gnome-control-center installed but systemsettings found, this returns
    // systemsettings' path with {"kcm_pulseaudio"}.
    if (!path.empty()) return Command{std::move(path), entry.arguments};
  }
  return std::nullopt;
}

bool SettingsPaneOpener::open(std::string_view anchor) {
  const auto command = commandFor(anchor, [](const std::string& program) {
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
  });
  if (!command) return false;
  QStringList arguments;
  for (const std::string& argument : command->arguments) arguments << QString::fromStdString(argument);
  // Returns false both when no program is installed and when the process fails to start.
  return QProcess::startDetached(QString::fromStdString(command->program), arguments);
}

}  // namespace quorvel
