/*
 * Builds the root widgets of the settings, onboarding and blocked-typing help windows. The
 * constructor fills one SettingsDependencies record, and each settings view is given that same
 * record. It holds login-item hooks over loginItem_, helpers to reveal files and to pick and list
 * apps, bundle lookups, build facts, and a maker for the Diagnostics page. The self-test action
 * behind Diagnostics is made on first use and kept by this object.
 */
#include "app/shell/app_windows.h"

#include "app/design/palette.h"
#include "app/tray/status_glyph_image.h"
#include "app/tray/transcript_clipboard.h"
#include "app/state/app_model.h"
#include "app/state/engine_control.h"
#include "app/state/login_item.h"
#include "app/windows/desktop_app_picker.h"
#include "app/windows/diagnostics_tab.h"
#include "app/windows/file_manager_revealer.h"
#include "app/windows/installed_apps.h"
#include "app/windows/onboarding_view.h"
#include "app/windows/secure_input_help_view.h"
#include "app/windows/self_test_action.h"
#include "app/windows/self_test_engine.h"
#include "app/windows/settings_view.h"
#include "platform/bundle/bundle.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {

AppWindows::AppWindows(AppModel& model, ConfigStore& config, Scheduler& scheduler, LoginItem& loginItem,
                       SecureInputMonitor& secureInput, std::shared_ptr<const AppIdentity> identity)
    : model_(model), config_(config), scheduler_(scheduler), loginItem_(loginItem), secureInput_(secureInput) {
  settings_.config = &config_;
  settings_.model = &model_;
  settings_.scheduler = &scheduler_;
  // setEnabled and openLoginItemsSettings discard their results here; onboarding and Diagnostics
  // reuse these same hooks.
  settings_.loginItem = {
      .isEnabled = [this] { return loginItem_.isEnabled(); },
      .setEnabled = [this](bool on) { (void)loginItem_.setEnabled(on); },
      .awaitingApproval = [this] { return loginItem_.awaitingApproval(); },
      .openSettings = [this] { (void)loginItem_.openLoginItemsSettings(); },
  };
  settings_.fileRevealer = std::make_shared<FileManagerRevealer>();
  settings_.appPicker = std::make_shared<DesktopAppPicker>(XdgDirs::dataDirs(), QuorvelIdentifiers::appBundleID());
  // The app list reads the same catalog as the app identity.
  settings_.installedApps = std::make_shared<const InstalledApps>(identity->catalog());
  // Returns none when there is no main bundle.
  settings_.resource = [](std::string_view name, std::string_view ext) -> std::optional<std::filesystem::path> {
    const Bundle* bundle = Bundle::main();
    return bundle != nullptr ? bundle->resource(name, ext) : std::nullopt;
  };
  settings_.buildInfo = BuildInfo::current();
  // Called each time a settings view asks for its Diagnostics page.
  settings_.diagnosticsPage = [this] { return diagnosticsPage(); };
}

AppWindows::~AppWindows() = default;

SelfTestAction& AppWindows::selfTest() {
  if (!selfTest_) {
    // The check runs against the model's engine client with the bundle's recording, on this
    // scheduler.
    selfTest_ = SelfTestAction::create(std::make_shared<EngineClientSelfTestEngine>(model_.engine().client()),
                                       SelfTestAction::bundleRecording(), scheduler_);
  }
  return *selfTest_;
}

QWidget* AppWindows::diagnosticsPage() {
  // Each call makes a new tab, and all such tabs share the one self-test action.
  return new DiagnosticsTab({
      .model = &model_,
      .selfTest = &selfTest(),
      .scheduler = &scheduler_,
      .microphoneInUse = &model_.microphoneInUse(),
      .loginItem = settings_.loginItem,
      .loginItemStatus = [this] { return loginItem_.statusDescription(); },
  });
}

std::unique_ptr<QWidget> AppWindows::settings(SettingsTab tab) {
  return std::make_unique<SettingsView>(settings_, tab);
}

std::unique_ptr<QWidget> AppWindows::onboarding(std::function<void()> done) {
  return std::make_unique<OnboardingView>(
      OnboardingDependencies{
          .config = &config_,
          .model = &model_,
          .scheduler = &scheduler_,
          .loginItem = settings_.loginItem,
          .resource = settings_.resource,
          .idleGlyph =
              [](const QColor& foreground, qreal scale) {
                // The idle glyph takes the palette's current record colour; the caller chooses the
                // foreground and the scale.
                return StatusGlyphImage::render(IconState::idle, foreground, Palette::record().current(), scale);
              },
      },
      std::move(done));
}

std::unique_ptr<QWidget> AppWindows::secureInputHelp(std::function<void()> close) {
  // The copy action puts the given text on the clipboard through TranscriptClipboard.
  return std::make_unique<SecureInputHelpView>(secureInput_, model_, [](const QString& text) { TranscriptClipboard::copy(text); },
                                               std::move(close));
}

}  // namespace quorvel
