/*
 * Holds the app's published state as observables that notify on every set. The engine client's
 * state reports and its warm-up result arrive on the client's threads. They are posted to the
 * scheduler and applied through a weak pointer, so they are dropped once the model is gone.
 * Permissions and running apps are re-read on their change signals and polled on a timer while a
 * permission is missing. Because each set notifies, most setters compare with the current value
 * first.
 */
#include "app/state/app_model.h"

#include <array>
#include <string_view>

#include <QString>
#include <QSysInfo>

#include "app/state/build_info.h"
#include "app/state/log_categories.h"
#include "app/support/gui_thread.h"

namespace quorvel {
namespace {

// Desktop-file IDs of another dictation app that also listens to the right Super key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kConflicts{{
    {"com.vantoro.wendrask2", "Wendrask"},
    {"com.vantoro.wendrask", "Wendrask"},
}};

}  // namespace

// Built with `new` because the constructor is private, and make_shared cannot reach it. Owning the
// model through shared_ptr is what makes weak_from_this work in startEngine and the handlers.
std::shared_ptr<AppModel> AppModel::create(std::shared_ptr<EngineControl> engine, std::shared_ptr<Permissions> permissions,
                                           std::shared_ptr<RunningApps> runningApps, Scheduler& scheduler) {
  return std::shared_ptr<AppModel>(
      new AppModel(std::move(engine), std::move(permissions), std::move(runningApps), scheduler));
}

// These initialisers follow the declaration order, which the code relies on. accessibilityTrust_
// comes before accessibilityGranted_, which reads it. `permissions` is also used here before
// permissions_ moves it.
AppModel::AppModel(std::shared_ptr<EngineControl> engine, std::shared_ptr<Permissions> permissions,
                   std::shared_ptr<RunningApps> runningApps, Scheduler& scheduler)
    : accessibilityTrust_(permissions->accessibilityTrust()),
      accessibilityGranted_(accessibilityTrust_.get() == AccessibilityProbe::Trust::trusted),
      microphone_(permissions->microphone()),
      engine_(std::move(engine)),
      permissions_(std::move(permissions)),
      runningApps_(std::move(runningApps)),
      scheduler_(scheduler),
      log_(kLogApp) {}

// Detaches every handler startEngine, startMonitoring and the constructor's sources may call. The
// shared sources can outlive the model.
AppModel::~AppModel() {
  engine_->setStateHandler(nullptr);
  permissions_->setOnChange(nullptr);
  runningApps_->setOnChange(nullptr);
}

void AppModel::startEngine() {
  assertGuiThread();
  engineStatus_.set(EngineStatus::starting());
  // Each posted closure locks `weak`, so a report that lands after the model is destroyed does
  // nothing. The scheduler is captured by pointer and must outlive the client's handler.
  const std::weak_ptr<AppModel> weak = weak_from_this();
  Scheduler* scheduler = &scheduler_;
  // Both run on the client's threads and only hand over to the GUI thread.
  engine_->setStateHandler([weak, scheduler](EngineClient::State state, const std::optional<EngineInfo>& info) {
    scheduler->post([weak, state, info] {
      if (auto self = weak.lock()) self->engineStateChanged(state, info);
    });
  });
  engine_->warmUp([weak, scheduler](EngineClientResult<EngineInfo> result) {
    scheduler->post([weak, result = std::move(result)] {
      if (auto self = weak.lock()) self->warmedUp(result);
    });
  });
}

// A failure sets both the engine status and lastError to the same message, then logs it.
void AppModel::warmedUp(const EngineClientResult<EngineInfo>& result) {
  if (result.isOk()) {
    engineInfo_.set(result.value());
    engineStatus_.set(EngineStatus::ready());
    return;
  }
  const std::string message = result.error().description();
  engineStatus_.set(EngineStatus::failed(message));
  lastError_.set(message);
  log_.error("engine start failed: %{public}s", message);
}

// A disconnected client is shown the same way as one warming up: as starting.
void AppModel::engineStateChanged(EngineClient::State state, const std::optional<EngineInfo>& info) {
  switch (state) {
    case EngineClient::State::disconnected:
    case EngineClient::State::warmingUp:
      engineStatus_.set(EngineStatus::starting());
      break;
    case EngineClient::State::ready:
      engineStatus_.set(EngineStatus::ready());
      // A ready report without info keeps the engine info published before.
      if (info) engineInfo_.set(info);
      break;
    case EngineClient::State::failed:
      // The warm-up's own message stays until the client reports another state.
      if (engineStatus_.get().kind() != EngineStatus::Kind::failed) engineStatus_.set(EngineStatus::failed("Engine error"));
      break;
  }
}

// Permissions are refreshed once after the change handler is installed. That refresh also reads
// the running apps, so the conflict is known before the running-apps handler exists.
void AppModel::startMonitoring() {
  assertGuiThread();
  const std::weak_ptr<AppModel> weak = weak_from_this();
  permissions_->setOnChange([weak] {
    if (auto self = weak.lock()) self->refreshPermissions();
  });
  refreshPermissions();
  runningApps_->setOnChange([weak] {
    if (auto self = weak.lock()) self->refreshConflict();
  });
}

// Trust is published before the granted flag, so observers of the flag see the current reason.
// Each value is set only when it changed.
void AppModel::refreshPermissions() {
  assertGuiThread();
  const AccessibilityProbe::Trust trust = permissions_->accessibilityTrust();
  if (trust != accessibilityTrust_.get()) accessibilityTrust_.set(trust);
  const bool trusted = trust == AccessibilityProbe::Trust::trusted;
  if (trusted != accessibilityGranted_.get()) accessibilityGranted_.set(trusted);
  const Permissions::Microphone microphone = permissions_->microphone();
  if (microphone != microphone_.get()) microphone_.set(microphone);
  refreshConflict();
  // With both permissions granted, polling stops. A revoked permission restarts it on the next
  // change report.
  if (trusted && microphone == Permissions::Microphone::authorized) {
    permissionTimer_.cancel();
    return;
  }
  // The active check keeps polling to a single timer, however often this runs.
  if (!permissionTimer_.active()) {
    // The timer dies with the model, so its work never outlives it.
    permissionTimer_ = scheduler_.every(permissionPollSeconds, [this] { refreshPermissions(); });
  }
}

void AppModel::requestMicrophoneAccess() {
  assertGuiThread();
  // A permission already granted or denied is left alone; only a never-asked state leads to a
  // request.
  if (permissions_->microphone() != Permissions::Microphone::notDetermined) return;
  permissions_->requestMicrophoneAccess([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshPermissions();
  });
}

// The first running app, in the order desktopFileIDs() lists them, that matches any conflict wins.
// Both conflict IDs map to the same display name.
std::optional<std::string> AppModel::detectConflict() const {
  for (const std::string& id : runningApps_->desktopFileIDs()) {
    for (const auto& [conflict, name] : kConflicts) {
      if (id == conflict) return std::string(name);
    }
  }
  return std::nullopt;
}

void AppModel::refreshConflict() {
  auto conflict = detectConflict();
  if (conflict != conflictingApp_.get()) conflictingApp_.set(std::move(conflict));
}

void AppModel::setDictation(Dictation value) {
  assertGuiThread();
  dictation_.set(std::move(value));
}

void AppModel::setLastError(std::optional<std::string> value) {
  assertGuiThread();
  lastError_.set(std::move(value));
}

void AppModel::setLastTranscript(std::optional<std::string> value) {
  assertGuiThread();
  // The untyped rest belongs to the previous transcript. It is cleared only when set, so observers
  // are not notified for nothing.
  if (untypedRest_.get()) untypedRest_.set(std::nullopt);
  lastTranscript_.set(std::move(value));
}

void AppModel::setUntypedRest(std::optional<std::string> value) {
  assertGuiThread();
  untypedRest_.set(std::move(value));
}

void AppModel::setLastTimings(std::optional<DictationTimings> value) {
  assertGuiThread();
  // The average first, so that observers of the timings read it up to date.
  if (value && value->audioSeconds > 0) {
    rtfSum_ += (value->engineMs / 1000) / value->audioSeconds;
    ++rtfCount_;
  }
  lastTimings_.set(std::move(value));
}

void AppModel::setMicrophone(const MicrophoneSelection& selection) {
  assertGuiThread();
  if (microphoneInUse_.get() != selection) microphoneInUse_.set(selection);
}

// The mean of the per-dictation factors: dictations with factors 0.5 and 0.25 give 0.375.
std::optional<double> AppModel::averageRealTimeFactor() const {
  if (rtfCount_ <= 0) return std::nullopt;
  return rtfSum_ / static_cast<double>(rtfCount_);
}

std::string AppModel::supportInfo() const {
  const BuildInfo& build = BuildInfo::current();
  // The OS's PRETTY_NAME (os-release) and the kernel, since both matter for audio and X11.
  const std::string os = QSysInfo::prettyProductName().toStdString() + " (kernel " +
                         QSysInfo::kernelVersion().toStdString() + ")";
  // The separator is a middle dot, U+00B7.
  return "Quorvel " + build.version + " (" + build.build + ") \u00b7 " + os;
}

// One ID per kConflicts entry, in table order.
std::vector<std::string> AppModel::conflictingAppIDs() {
  std::vector<std::string> ids;
  for (const auto& [id, name] : kConflicts) ids.emplace_back(id);
  return ids;
}

}  // namespace quorvel
