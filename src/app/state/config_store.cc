#include "app/state/config_store.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/state/log_categories.h"
#include "app/support/gui_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"
#include "platform/files/file_snapshot.h"
#include "platform/files/regular_file.h"
#include "platform/files/xdg_config_home.h"

namespace quorvel {
namespace {

constexpr std::string_view kNotSaved = "Changes are not saved";
constexpr std::string_view kKeptNotObject = "config.json was not a JSON object; the file is kept as ";
constexpr std::string_view kKeptValues = "config.json had values Quorvel could not use; the file is kept as ";
constexpr std::string_view kReplacedEditKept =
    "config.json was written to by a program that had it open when Quorvel saved a change, and has been edited "
    "since; what that program wrote is kept as ";
constexpr std::string_view kReplacedEditLost =
    "config.json was written to by a program that had it open when Quorvel saved a change; what it wrote could not "
    "be kept: ";

std::filesystem::path keptPath(const std::filesystem::path& url, int index) {
  std::string name = url.filename().string() + ".invalid";
  if (index > 0) name += "." + std::to_string(index);
  return url.parent_path() / name;
}

// Why a change is not saved when every name for a copy of the file is taken, and what to do.
std::string copiesTakenNote(const std::filesystem::path& url, bool wasObject) {
  return std::string(kNotSaved) + " to " + url.string() + ": it " +
         (wasObject ? "has values Quorvel could not use" : "is not a JSON object") +
         ", so Quorvel keeps its content as a copy before writing over it, and " + keptPath(url, 0).filename().string() +
         " and " + keptPath(url, 1).filename().string() + " to " +
         keptPath(url, ConfigStore::maxKeptCopies - 1).filename().string() +
         " beside it already hold earlier ones. Remove the copies you no longer need; your next change then saves "
         "this one too.";
}

bool missing(const std::filesystem::path& url) {
  std::error_code ignored;
  return !std::filesystem::exists(std::filesystem::symlink_status(url, ignored));
}

// Whether writing the settings back would lose something of these bytes: a file that is no JSON
// object, or one with values the parser replaced by defaults.
bool replacesUserValues(const std::string& bytes) {
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(bytes);
  if (!parsed.isObject) return true;
  const auto again = parsed.config.serialized(parsed.raw);
  if (!again.isOk()) return true;
  const JSONValue::Object written = QuorvelConfig::parse(again.value()).raw;
  return std::any_of(parsed.raw.begin(), parsed.raw.end(), [&](const auto& member) {
    const auto it = written.find(member.first);
    return it == written.end() || !(it->second == member.second);
  });
}

}  // namespace

std::string ConfigStore::keptCopyNote(bool wasObject, std::string_view name) {
  return std::string(wasObject ? kKeptValues : kKeptNotObject) + std::string(name);
}

bool ConfigStore::isStoreNote(std::string_view warning) {
  return warning == keepingPreviousWarning || warning == linkNote || warning.starts_with(kNotSaved) ||
         warning.starts_with(kKeptNotObject) || warning.starts_with(kKeptValues) ||
         warning.starts_with(kReplacedEditKept) || warning.starts_with(kReplacedEditLost);
}

Result<std::filesystem::path> ConfigStore::defaultPath() {
  QUORVEL_ASSIGN_OR_RETURN(std::filesystem::path home, xdgConfigHome());
  return home / "quorvel" / "config.json";
}

ConfigStore::ConfigStore(std::filesystem::path url, Scheduler& scheduler, FileWatcher& watcher)
    : url_(std::move(url)),
      scheduler_(scheduler),
      watcher_(watcher),
      log_(kLogConfig) {}

ConfigStore::~ConfigStore() = default;

void ConfigStore::start() {
  assertGuiThread();
  if (missing(url_)) create();
  // Watched before it is read, so no edit falls between the two.
  watch();
  reload();
}

void ConfigStore::update(const std::function<void(QuorvelConfig&)>& body) {
  assertGuiThread();
  QuorvelConfig copy = config_.get();
  body(copy);
  if (copy == config_.get()) return;
  ConfigChange change = ConfigChange::between(config_.get(), copy);
  config_.set(std::move(copy));
  write(std::move(change));
}

void ConfigStore::resetToDefaults() {
  assertGuiThread();
  config_.set(QuorvelConfig());
  write(ConfigChange::toAll(QuorvelConfig()));
}

Result<std::string> ConfigStore::fileBytes() const {
  QUORVEL_ASSIGN_OR_RETURN(std::string pretty, config_.get().serialized(raw_));
  if (pretty.size() <= maxFileBytes) return pretty;
  QUORVEL_ASSIGN_OR_RETURN(std::string compact, config_.get().serialized(raw_, JSONValue::Layout::compact));
  if (compact.size() <= maxFileBytes) return compact;
  return Status(StatusCode::resourceExhausted, "config.json would be " + std::to_string(compact.size()) +
                                                   " bytes, more than the " + std::to_string(maxFileBytes) +
                                                   " read back; the file is left as it is");
}

void ConfigStore::addNote(const std::string& note) {
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
  publishWarnings();
}

void ConfigStore::create() {
  auto bytes = fileBytes();
  if (!bytes.isOk()) {
    log_.error("cannot write config: %{public}s", bytes.status().message());
    if (bytes.status().code() == StatusCode::resourceExhausted) addNote(tooLargeNote);
    return;
  }
  if (const Status made = createDirectories(url_.parent_path(), 0700); !made.isOk()) {
    log_.error("cannot write config: %{public}s", made.message());
    return;
  }
  // A file that appears meanwhile is the user's and stays; the next reload reads it.
  const auto created = replaceFileAtomically(url_, bytes.value(), 0600, nullptr);
  if (!created.isOk()) {
    log_.error("cannot write config: %{public}s", created.status().message());
    return;
  }
  if (created.value()) lastSeen_ = lastWritten_ = std::move(bytes).value();
}

void ConfigStore::write(ConfigChange change) {
  pending_.push_back(std::move(change));
  if (!settle_.active()) writePending();
}

void ConfigStore::awaitSettle() {
  // The timer dies with the store, so `this` is never used after it.
  settle_ = scheduler_.after(settleSeconds, [this] { settled(); });
}

void ConfigStore::settled() {
  settle_.cancel();
  if (pending_.empty()) return;
  reload();
  QuorvelConfig copy = config_.get();
  for (const ConfigChange& change : pending_) change.applyTo(copy);
  if (copy != config_.get()) config_.set(copy);
  writePending();
}

void ConfigStore::writePending() {
  if (replace() == Replaced::notYet) return awaitSettle();
  pending_.clear();
}

ConfigStore::Replaced ConfigStore::replace() {
  if (const Status made = createDirectories(url_.parent_path(), 0700); !made.isOk()) {
    log_.error("cannot write config: %{public}s", made.message());
    return Replaced::never;
  }
  std::error_code ignored;
  const bool link = std::filesystem::is_symlink(url_, ignored);
  auto seen = FileSnapshot::read(url_, maxFileBytes, SymlinkPolicy::follow);
  if (!seen.isOk()) {
    if (link) return refuseLink();
    if (seen.status().code() != StatusCode::notFound) {
      // A file that cannot be read (too large, not a regular file, not ours to read) stays.
      log_.error("cannot write config: %{public}s; the file is left as it is", seen.status().message());
      return Replaced::never;
    }
  } else if (seen->bytes != lastSeen_) {
    // An edit the watch has not brought yet, perhaps half of one: what it holds is decided on once
    // its writer is done.
    return Replaced::notYet;
  }
  std::filesystem::path target = url_;
  if (link) {
    if (!QuorvelConfig::parse(seen->bytes).isObject) return refuseLink();
    std::error_code failed;
    target = std::filesystem::canonical(url_, failed);
    if (failed) {
      log_.error("cannot write config: %{public}s", failed.message());
      return Replaced::never;
    }
  }
  auto bytes = fileBytes();
  if (!bytes.isOk()) {
    log_.error("cannot write config: %{public}s", bytes.status().message());
    if (bytes.status().code() == StatusCode::resourceExhausted) addNote(tooLargeNote);
    return Replaced::never;
  }
  std::optional<KeptCopy> kept;
  if (seen.isOk() && replacesUserValues(seen->bytes)) {
    auto copied = keepCopy(seen->bytes);
    if (!copied.isOk()) {
      log_.error("cannot write config: %{public}s", copied.status().message());
      if (copied.status().code() == StatusCode::resourceExhausted) {
        addNote(copiesTakenNote(url_, QuorvelConfig::parse(seen->bytes).isObject));
      }
      return Replaced::never;
    }
    kept = std::move(copied).value();
  }
  if (beforeReplace_) beforeReplace_();
  const FileSnapshot* replacing = seen.isOk() ? &seen.value() : nullptr;
  UniqueFd replacedFile;
  const auto replaced =
      replaceFileAtomically(target, bytes.value(), replacing ? replacing->mode : 0600, replacing, &replacedFile);
  if (!replaced.isOk() || !replaced.value()) {
    // Nothing was overwritten, so a copy made for this attempt keeps nothing that would be lost.
    if (kept && kept->made) ::unlink(kept->name.c_str());
    if (replaced.isOk()) return Replaced::notYet;  // changed since it was read
    log_.error("cannot write config: %{public}s", replaced.status().message());
    return Replaced::never;
  }
  lastSeen_ = lastWritten_ = std::move(bytes).value();
  if (replacedFile.isValid()) keepWatching(std::move(replacedFile), seen->bytes, *lastWritten_);
  const bool wasUnsaved = std::erase_if(notes_, [](const std::string& note) { return note.starts_with(kNotSaved); }) > 0;
  if (wasUnsaved && !kept) publishWarnings();
  if (kept) {
    const std::string note = keptCopyNote(QuorvelConfig::parse(seen->bytes).isObject,
                                          std::filesystem::path(kept->name).filename().string());
    log_.error("%{public}s", note);
    addNote(note);
  }
  return Replaced::done;
}

void ConfigStore::keepWatching(UniqueFd file, std::string bytes, std::string replacedBy) {
  auto replaced = std::make_unique<ReplacedFile>(ReplacedFile{std::move(replacedBy), pending_, nullptr});
  ReplacedFile* record = replaced.get();
  // The record dies with the store, or in the pruning below once its watch ended, so `this` and
  // `record` are never used after them.
  replaced->file = std::make_unique<OverwrittenFile>(
      std::move(file), std::move(bytes), url_, settleSeconds, maxFileBytes, watcher_, scheduler_,
      [this, record](const Result<std::string>& edit) { takeReplacedEdit(*record, edit); });
  replaced_.push_back(std::move(replaced));
  // Not here: this may run inside the report of a watch that the pruning would end.
  pruneReplaced_ = scheduler_.after(0, [this] {
    std::erase_if(replaced_, [](const auto& r) { return !r->file->watching(); });
    if (replaced_.size() > maxWatchedReplaced) {
      replaced_.erase(replaced_.begin(), replaced_.end() - static_cast<std::ptrdiff_t>(maxWatchedReplaced));
    }
  });
}

void ConfigStore::takeReplacedEdit(ReplacedFile& replaced, const Result<std::string>& edit) {
  if (!edit.isOk()) {
    log_.error("config.json was written to after Quorvel replaced it, and that edit cannot be read: %{public}s",
               edit.status().message());
    addNote(std::string(kReplacedEditLost) + edit.status().message());
    return;
  }
  // Put back only over the very write that replaced it: a newer edit at the path stays.
  auto seen = FileSnapshot::read(url_, maxFileBytes, SymlinkPolicy::refuse);
  if (seen.isOk() && seen->bytes == replaced.replacedBy && lastSeen_ == replaced.replacedBy) {
    UniqueFd replacedFile;
    const auto put = replaceFileAtomically(url_, edit.value(), seen->mode, &seen.value(), &replacedFile);
    if (put.isOk() && put.value()) {
      log_.error("config.json was written to by a program that had it open when Quorvel replaced it; that edit is "
                 "taken, with Quorvel's changes over it");
      adopt(edit.value());
      lastWritten_ = edit.value();  // its own event is not an edit
      keepWatching(std::move(replacedFile), seen->bytes, edit.value());
      QuorvelConfig copy = config_.get();
      for (const ConfigChange& change : replaced.changes) change.applyTo(copy);
      if (copy != config_.get()) {
        config_.set(copy);
        for (const ConfigChange& change : replaced.changes) pending_.push_back(change);
        if (!settle_.active()) writePending();
      }
      if (pending_.empty() && lastWritten_) replaced.replacedBy = *lastWritten_;
      return;
    }
    if (!put.isOk()) log_.error("cannot write config: %{public}s", put.status().message());
  }
  auto kept = keepCopy(edit.value());
  if (!kept.isOk()) {
    log_.error("config.json was written to after Quorvel replaced it, and that edit cannot be kept: %{public}s",
               kept.status().message());
    addNote(std::string(kReplacedEditLost) + kept.status().message());
    return;
  }
  const std::string note = std::string(kReplacedEditKept) + std::filesystem::path(kept->name).filename().string();
  log_.error("%{public}s", note);
  addNote(note);
}

Result<ConfigStore::KeptCopy> ConfigStore::keepCopy(const std::string& bytes) {
  for (int index = 0; index < maxKeptCopies; ++index) {
    const std::filesystem::path path = keptPath(url_, index);
    const auto earlier = readRegularFile(path, maxFileBytes);
    if (earlier.isOk() && earlier.value() == bytes) return KeptCopy{path.string(), false};
    if (earlier.isOk() || earlier.status().code() != StatusCode::notFound) continue;  // taken
    QUORVEL_ASSIGN_OR_RETURN(const bool made, replaceFileAtomically(path, bytes, 0600, nullptr));
    if (made) return KeptCopy{path.string(), true};
  }
  return Status(StatusCode::resourceExhausted, "\"" + keptPath(url_, 0).string() + "\" and the copies numbered up to " +
                                                   std::to_string(maxKeptCopies - 1) +
                                                   " all hold earlier versions; config.json is left as it is");
}

ConfigStore::Replaced ConfigStore::refuseLink() {
  log_.error("cannot write config: config.json links to a file that is not a JSON object; the file is left as it is");
  addNote(linkNote);
  return Replaced::never;
}

void ConfigStore::reload() {
  auto snapshot = FileSnapshot::read(url_, maxFileBytes, SymlinkPolicy::follow);
  if (!snapshot.isOk()) {
    if (snapshot.status().code() != StatusCode::notFound) {
      log_.error("config.json cannot be read: %{public}s", snapshot.status().message());
    }
    return;
  }
  adopt(snapshot->bytes);
}

void ConfigStore::adopt(const std::string& bytes) {
  const bool ownBytes = lastWritten_ && *lastWritten_ == bytes;
  // Only the event of the store's own write is skipped: the same bytes put back after another
  // edit are an edit too.
  const bool ownWriteSeenAgain = ownBytes && lastSeen_ == lastWritten_ && !raw_.empty();
  lastSeen_ = bytes;
  if (ownWriteSeenAgain) return;

  QuorvelConfig::Parsed parsed = QuorvelConfig::parse(bytes);
  if (!parsed.isObject) {
    const bool pristine = raw_.empty() && !lastWritten_ && config_.get() == QuorvelConfig();
    if (!pristine) {
      fileWarnings_ = {keepingPreviousWarning};
      publishWarnings();
      log_.error("config.json is not valid JSON; keeping the previous settings");
      return;
    }
  }

  raw_ = std::move(parsed.raw);
  // The store's notes last while the file holds what the store wrote after them.
  if (!ownBytes) notes_.clear();
  fileWarnings_ = parsed.warnings;
  publishWarnings();
  if (parsed.config != config_.get()) config_.set(parsed.config);
  for (const std::string& warning : parsed.warnings) log_.error("config: %{public}s", warning);
}

void ConfigStore::publishWarnings() {
  std::vector<std::string> warnings = fileWarnings_;
  warnings.insert(warnings.end(), notes_.begin(), notes_.end());
  warnings_.set(std::move(warnings));
}

void ConfigStore::watch() {
  source_.reset();
  source_ = watcher_.watch(url_, [this](const FileEvents& events) { fileChanged(events); });
  if (!source_) {
    rereadWhenWatched_ = true;
    watchRetry_ = scheduler_.after(watchRetrySeconds, [this] { watch(); });
    return;
  }
  watchRetry_.cancel();
  // Nothing that changed while no watch was on the file sent an event.
  if (std::exchange(rereadWhenWatched_, false)) reload();
}

void ConfigStore::fileChanged(const FileEvents& events) {
  // A writer is done when it closes the file; one that never does, once it stops writing.
  if (events.closed) {
    settle_.cancel();
  } else if (events.written) {
    awaitSettle();
  }
  if (pending_.empty()) {
    reload();
  } else if (!settle_.active()) {
    settled();
  }
  if (events.deleted || events.renamed) {
    std::erase_if(followUps_, [](const Scheduler::Timer& t) { return !t.active(); });
    // The timers die with the store, so `this` is never used after it.
    followUps_.push_back(scheduler_.after(followUpSeconds, [this] { followUp(); }));
  }
}

void ConfigStore::followUp() {
  if (missing(url_)) create();
  // The path may hold another file now: it is read once the watch is on it.
  rereadWhenWatched_ = true;
  watch();
  if (rereadWhenWatched_) reload();  // not watchable yet: read what is there anyway
}

}  // namespace quorvel
