/*
 * Stores the small persistent flags in a QSettings INI file. Each write makes the folder when
 * needed, saves at once, and logs failures instead of returning them.
 */
#include "app/support/file_defaults.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include "app/support/log_categories.h"
#include "platform/files/directories.h"
#include "platform/files/xdg_config_home.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

// Uses the view's exact length, because a string_view need not end in a zero.
QString keyOf(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

const Logger& log() {
  static const Logger logger(kLogApp);
  return logger;
}

}  // namespace

Result<std::filesystem::path> FileDefaults::defaultPath() {
  // Returns xdgConfigHome's error when no config home can be found.
  QUORVEL_ASSIGN_OR_RETURN(std::filesystem::path home, xdgConfigHome());
  return home / "quorvel" / "state.conf";
}

FileDefaults::FileDefaults(std::filesystem::path path)
    : path_(std::move(path)),
      settings_(std::make_unique<QSettings>(QString::fromStdString(path_.string()), QSettings::IniFormat)) {}

FileDefaults::~FileDefaults() = default;

bool FileDefaults::boolForKey(std::string_view key) const {
  const QVariant value = settings_->value(keyOf(key));
  // Only what setBool wrote counts; a hand-edited "yes" or "1" is not a yes.
  return value.toString() == QLatin1String("true");
}

void FileDefaults::setBool(std::string_view key, bool value) {
  // A failed folder creation is only logged; the write is still tried.
  if (const Status made = createDirectories(path_.parent_path(), 0700); !made.isOk()) {
    log().error("cannot save defaults: %{public}s", made.message());
  }
  settings_->setValue(keyOf(key), value);
  // Writing now means status() reports the outcome of this write.
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    log().error("cannot save defaults: could not write \"%{public}s\"", path_.string());
  }
}

}  // namespace quorvel
