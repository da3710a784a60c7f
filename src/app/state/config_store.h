#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/file_watcher.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"
#include "shared/json_value.h"
#include "shared/quorvel_config.h"

namespace quorvel {

// The app's one owner of the settings file: holds the current settings and the problems found
// in the file, writes it atomically over the keys it does not know, reloads it when it changes
// on disk (skipping its own writes) and puts it back when it is deleted. Before it first
// overwrites a file that did not parse as a JSON object, it keeps that file's bytes beside it as
// "config.json.invalid". GUI thread only.
class ConfigStore {
 public:
  // Larger files are not read.
  static constexpr std::size_t maxFileBytes = 1 << 20;
  static constexpr double followUpSeconds = 0.2;   // after a delete or rename
  static constexpr double watchRetrySeconds = 2.0;

  static constexpr const char* keptInvalidWarning =
      "config.json was not a JSON object; the file is kept as config.json.invalid";
  static constexpr const char* keepingPreviousWarning =
      "config.json is not a JSON object; keeping the previous settings until it is fixed";

  // $XDG_CONFIG_HOME/quorvel/config.json.
  static Result<std::filesystem::path> defaultPath();

  // Reads, writes and watches nothing yet. `scheduler` and `watcher` must outlive the store.
  ConfigStore(std::filesystem::path url, Scheduler& scheduler, FileWatcher& watcher);
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Once, at launch: writes the defaults when no file is there, then loads and watches it.
  void start();

  // Every new value notifies; only the store sets them.
  const Observable<QuorvelConfig>& config() const { return config_; }
  const Observable<std::vector<std::string>>& warnings() const { return warnings_; }
  const std::filesystem::path& url() const { return url_; }

  // The one way a setting changes: `body` edits a copy of `config`; a copy that then differs is
  // published and written, an equal one does nothing.
  void update(const std::function<void(QuorvelConfig&)>& body);
  // Publishes and writes the defaults, unconditionally.
  void resetToDefaults();

 private:
  void write(const QuorvelConfig& config);
  // False, logged, when the file is there but must not be replaced yet.
  bool keepBeforeOverwrite();
  void reload();
  void watch();
  void fileChanged(const FileEvents& events);
  void followUp();

  const std::filesystem::path url_;
  Scheduler& scheduler_;
  FileWatcher& watcher_;
  const Logger log_;

  Observable<QuorvelConfig> config_;
  Observable<std::vector<std::string>> warnings_;
  JSONValue::Object raw_;
  std::unique_ptr<FileWatcher::Watch> source_;
  std::optional<std::string> lastWritten_;
  // The last bytes read did not parse as a JSON object: keep them before overwriting.
  bool keepPending_ = false;
  // A copy was kept; say so until the file is next edited by someone else.
  bool keptNotice_ = false;
  Scheduler::Timer watchRetry_;
  std::vector<Scheduler::Timer> followUps_;
};

}  // namespace quorvel
