#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/config_change.h"
#include "app/state/file_watcher.h"
#include "app/state/overwritten_file.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"
#include "shared/json_value.h"
#include "shared/quorvel_config.h"

namespace quorvel {

// The app's one owner of the settings file: holds the current settings and the problems found
// in the file, writes it atomically over the keys it does not know, reloads it when it changes
// on disk (skipping its own writes) and puts it back when it is deleted.
//
// It never loses what the user wrote: while someone is writing the file (it changed since the
// store last read it, or was written to and not yet closed) the app's changes wait until the
// writer closes it or leaves it alone for `settleSeconds`; the store then reads it again, applies
// the changes over what it holds, and replaces it only if it still holds exactly that. A writer
// that had the file open when the store replaced it writes into the replaced file, which the
// store keeps open and watched for OverwrittenFile::keepSeconds: once that writer is done, its
// edit is put back at the path and the store's changes go over it again, or, when the path holds
// a newer edit by then, it is kept beside it as a copy and the banner says where. Before it overwrites a file whose
// content it cannot keep (not a JSON object, or values it replaces with defaults), it keeps the
// file's bytes beside it as "config.json.invalid", or ".invalid.1" to ".invalid.9" when earlier
// copies are there; a copy is never replaced. A link at the path is written through only to a
// regular file that holds a JSON object. GUI thread only.
class ConfigStore {
 public:
  // Larger files are not read.
  static constexpr std::size_t maxFileBytes = 1 << 20;
  static constexpr double followUpSeconds = 0.2;   // after a delete or rename
  static constexpr double watchRetrySeconds = 2.0;
  // How long a file that was written to, but not closed, must stand still before it is replaced.
  static constexpr double settleSeconds = 2.0;
  static constexpr int maxKeptCopies = 10;
  // Replaced files watched for writers that still had them open, the newest ones.
  static constexpr std::size_t maxWatchedReplaced = 4;

  static constexpr const char* keepingPreviousWarning =
      "config.json is not a JSON object; keeping the previous settings until it is fixed";
  // Notes that a change is not saved begin "Changes are not saved".
  static constexpr const char* tooLargeNote =
      "Changes are not saved: config.json would grow beyond 1 MiB with the settings written into it, more than "
      "Quorvel reads; it is left as it is until it is smaller";
  static constexpr const char* linkNote =
      "config.json links to a file that is not a JSON object; Quorvel leaves it as it is";
  // The note that the file was kept as `name` before the store overwrote it.
  static std::string keptCopyNote(bool wasObject, std::string_view name);
  // Whether a warning is one of the store's own notes rather than a problem in the file's
  // content (for which the defaults stand in).
  static bool isStoreNote(std::string_view warning);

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
  // published and written, an equal one does nothing. `body` runs once, before `update` returns,
  // and is not kept: while the file's writer is not done, the store keeps the values it set
  // (a ConfigChange) and sets them again over what the writer leaves.
  void update(const std::function<void(QuorvelConfig&)>& body);
  // Publishes and writes the defaults, unconditionally.
  void resetToDefaults();

  // Runs between the store's reading of the file and its replacing it, as a concurrent editor.
  void setBeforeReplaceForTesting(std::function<void()> hook) { beforeReplace_ = std::move(hook); }

 private:
  struct KeptCopy {
    std::string name;
    bool made;  // false: an earlier copy already holds these bytes
  };

  enum class Replaced { done, notYet, never };  // never: given up, logged
  // A file the store replaced, with what the store wrote over it and the changes that did it.
  struct ReplacedFile {
    std::string replacedBy;
    std::vector<ConfigChange> changes;
    std::unique_ptr<OverwrittenFile> file;
  };

  // Writes the current settings over what the file holds, now or once its writer is done;
  // `change` is applied again over an edit adopted first.
  void write(ConfigChange change);
  void writePending();
  Replaced replace();
  // Someone wrote the file and may not be done: the pending changes wait.
  void awaitSettle();
  // The writer is done: the file is read again and the pending changes go over it.
  void settled();
  // Writes the current settings where no file is.
  void create();
  // Watches a file just replaced by `replacedBy` for a writer that still has it open.
  void keepWatching(UniqueFd file, std::string bytes, std::string replacedBy);
  // What such a writer left in it: put back over the store's write, or kept beside a newer edit.
  void takeReplacedEdit(ReplacedFile& replaced, const Result<std::string>& edit);
  // The file's bytes for `config` over `raw`: pretty, or compact where pretty would not be read
  // back; resourceExhausted where neither would.
  Result<std::string> fileBytes() const;
  // Shows `note` after the file's warnings until the file is next edited by someone else.
  void addNote(const std::string& note);
  Result<KeptCopy> keepCopy(const std::string& bytes);
  Replaced refuseLink();
  void reload();
  // Reload's decision on bytes just read.
  void adopt(const std::string& bytes);
  void publishWarnings();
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
  // The bytes the store last read or wrote: anything else at the path is an edit not adopted yet.
  std::optional<std::string> lastSeen_;
  // The last adopted load's warnings, and the store's own notes shown after them until the file
  // is next edited by someone else.
  std::vector<std::string> fileWarnings_;
  std::vector<std::string> notes_;
  // A watch failed (or moved to another file): read the file once it is watched.
  bool rereadWhenWatched_ = false;
  std::function<void()> beforeReplace_;
  // The app's changes not written yet, waiting while the timer runs for a writer to be done.
  std::vector<ConfigChange> pending_;
  Scheduler::Timer settle_;
  Scheduler::Timer watchRetry_;
  std::vector<Scheduler::Timer> followUps_;
  // Oldest first; only the timer below drops any, never one whose watch is reporting.
  std::vector<std::unique_ptr<ReplacedFile>> replaced_;
  Scheduler::Timer pruneReplaced_;
};

}  // namespace quorvel
