#include "app/state/config_store.h"

#include <algorithm>
#include <utility>

#include <QSaveFile>
#include <QString>

#include "app/support/gui_thread.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"
#include "platform/files/regular_file.h"
#include "platform/files/xdg_config_home.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

// A user's config file may be a link into a dotfiles folder.
Result<std::string> readConfig(const std::filesystem::path& url) {
  return readRegularFile(url, ConfigStore::maxFileBytes, SymlinkPolicy::follow);
}

std::filesystem::path keptPath(const std::filesystem::path& url) {
  return url.parent_path() / (url.filename().string() + ".invalid");
}

Status saveAtomically(const std::filesystem::path& url, const std::string& bytes) {
  // QSaveFile writes beside the target and renames it over on commit; a symlinked target is
  // resolved, so a dotfile manager's link survives.
  QSaveFile file(QString::fromStdString(url.string()));
  if (!file.open(QIODevice::WriteOnly)) {
    return Status(StatusCode::unavailable, "could not write \"" + url.string() + "\": " + file.errorString().toStdString());
  }
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    return Status(StatusCode::unavailable, "could not write \"" + url.string() + "\": " + reason);
  }
  return Status::ok();
}

}  // namespace

Result<std::filesystem::path> ConfigStore::defaultPath() {
  QUORVEL_ASSIGN_OR_RETURN(std::filesystem::path home, xdgConfigHome());
  return home / "quorvel" / "config.json";
}

ConfigStore::ConfigStore(std::filesystem::path url, Scheduler& scheduler, FileWatcher& watcher)
    : url_(std::move(url)),
      scheduler_(scheduler),
      watcher_(watcher),
      log_(QuorvelIdentifiers::logSubsystem(), "config") {}

ConfigStore::~ConfigStore() = default;

void ConfigStore::start() {
  assertGuiThread();
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(url_, ignored))) write(QuorvelConfig());
  reload();
  watch();
}

void ConfigStore::update(const std::function<void(QuorvelConfig&)>& body) {
  assertGuiThread();
  QuorvelConfig copy = config_.get();
  body(copy);
  if (copy == config_.get()) return;
  config_.set(copy);
  write(copy);
}

void ConfigStore::resetToDefaults() {
  assertGuiThread();
  config_.set(QuorvelConfig());
  write(QuorvelConfig());
}

void ConfigStore::write(const QuorvelConfig& config) {
  auto bytes = config.serialized(raw_);
  if (!bytes.isOk()) {
    log_.error("cannot write config: %{public}s", bytes.status().message());
    return;
  }
  if (const Status made = createDirectories(url_.parent_path(), 0700); !made.isOk()) {
    log_.error("cannot write config: %{public}s", made.message());
    return;
  }
  if (!keepBeforeOverwrite()) return;
  if (const Status saved = saveAtomically(url_, bytes.value()); !saved.isOk()) {
    log_.error("cannot write config: %{public}s", saved.message());
    return;
  }
  lastWritten_ = std::move(bytes).value();
}

bool ConfigStore::keepBeforeOverwrite() {
  auto current = readConfig(url_);
  if (!current.isOk()) {
    if (current.status().code() == StatusCode::notFound) return true;  // nothing to lose
    // A file that cannot be read (too large, not a regular file, not ours to read) stays.
    log_.error("cannot write config: %{public}s; the file is left as it is", current.status().message());
    return false;
  }
  if (!keepPending_) return true;
  const auto kept = keptPath(url_);
  if (const Status copied = writeFileAtomically(kept, current.value(), 0600); !copied.isOk()) {
    log_.error("cannot write config: %{public}s", copied.message());
    return false;
  }
  keepPending_ = false;
  keptNotice_ = true;
  log_.error("%{public}s", std::string_view(keptInvalidWarning));
  std::vector<std::string> warnings = warnings_.get();
  if (std::find(warnings.begin(), warnings.end(), keptInvalidWarning) == warnings.end()) {
    warnings.emplace_back(keptInvalidWarning);
  }
  warnings_.set(std::move(warnings));
  return true;
}

void ConfigStore::reload() {
  auto bytes = readConfig(url_);
  if (!bytes.isOk()) {
    if (bytes.status().code() != StatusCode::notFound) {
      log_.error("config.json cannot be read: %{public}s", bytes.status().message());
    }
    return;
  }
  const bool ownBytes = lastWritten_ && *lastWritten_ == bytes.value();
  if (ownBytes && !raw_.empty()) return;

  QuorvelConfig::Parsed parsed = QuorvelConfig::parse(bytes.value());
  if (!parsed.isObject) {
    keepPending_ = true;
    const bool pristine = raw_.empty() && !lastWritten_ && config_.get() == QuorvelConfig();
    if (!pristine) {
      warnings_.set({keepingPreviousWarning});
      log_.error("config.json is not valid JSON; keeping the previous settings");
      return;
    }
  } else {
    keepPending_ = false;
  }

  raw_ = std::move(parsed.raw);
  // The note about the kept copy lasts while the file holds what the store wrote after it.
  if (!ownBytes) keptNotice_ = false;
  std::vector<std::string> warnings = parsed.warnings;
  if (keptNotice_) warnings.emplace_back(keptInvalidWarning);
  warnings_.set(std::move(warnings));
  if (parsed.config != config_.get()) config_.set(parsed.config);
  for (const std::string& warning : parsed.warnings) log_.error("config: %{public}s", warning);
}

void ConfigStore::watch() {
  source_.reset();
  source_ = watcher_.watch(url_, [this](const FileEvents& events) { fileChanged(events); });
  if (!source_) {
    // Only opens and watches again: a file made meanwhile is read at its next event.
    watchRetry_ = scheduler_.after(watchRetrySeconds, [this] { watch(); });
    return;
  }
  watchRetry_.cancel();
}

void ConfigStore::fileChanged(const FileEvents& events) {
  reload();
  if (events.deleted || events.renamed) {
    std::erase_if(followUps_, [](const Scheduler::Timer& t) { return !t.active(); });
    // The timers die with the store, so `this` is never used after it.
    followUps_.push_back(scheduler_.after(followUpSeconds, [this] { followUp(); }));
  }
}

void ConfigStore::followUp() {
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(url_, ignored))) write(config_.get());
  reload();
  watch();
}

}  // namespace quorvel
