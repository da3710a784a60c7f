// Renders each settings tab, light and dark, with a settings file that has warnings, a few
// paste-mode apps (one with a broken desktop entry), a conflicting dictation app and a
// microphone fallback, and saves them as PNG files. Also the privacy and licence sheets, and
// Diagnostics and About with a model set of the user's (a long name, no check recording), and
// Recording, Diagnostics and About with names that have no break in them, and Diagnostics while
// the X connection is lost. Each at the size its window has on the screen it runs on.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <memory>

#include "demos/support/demo_pictures.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/support/localizer.h"
#include "app/support/qt_scheduler.h"
#include "app/windows/about_tab.h"
#include "app/windows/diagnostics_tab.h"
#include "app/windows/self_test_action.h"
#include "app/windows/self_test_engine.h"
#include "app/windows/installed_apps.h"
#include "app/windows/settings_view.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"
#include "platform/desktop/desktop_entry_index.h"

namespace {

// The engine check never ends here: the page shows its idle state.
class SilentEngine final : public quorvel::SelfTestEngine {
 public:
  void transcribe(std::vector<float>, Done) override {}
};

// Answers at once, as an engine whose model set brought no check recording answers silence.
class AnsweringEngine final : public quorvel::SelfTestEngine {
 public:
  void transcribe(std::vector<float>, Done done) override { done(quorvel::TranscriptResult("", 1.0, 0, 0, 0, 0, 230, 1)); }
};

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failure = 0;
  const auto pictures = quorvel::DemoPictures::open(app, argc, argv, failure);
  if (!pictures) return failure;

  QTemporaryDir home;
  const std::filesystem::path root = home.path().toStdString();
  write(root / "applications/org.example.Editor.desktop",
        "[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=accessories-text-editor\nExec=editor %F\n");
  write(root / "applications/org.example.Broken.desktop",
        "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~' ; echo $(id)\nIcon=/dev/zero\n");
  write(root / "config.json",
        "{\"version\":1,\"tailSeconds\":7,\"liveText\":true,\"liveTextAfterSeconds\":45,\"maxSeconds\":420,"
        "\"pasteModeApps\":[\"org.example.Editor\",\"org.example.Broken\",\"org.example.Gone\"],\"futureKey\":1}");

  quorvel::QtScheduler scheduler(&app);
  quorvel::test::FakeFileWatcher watcher;  // never fires: the file is read once
  quorvel::ConfigStore store(root / "config.json", scheduler, watcher);
  store.start();

  auto apps = std::make_shared<quorvel::test::FakeRunningApps>();
  apps->ids = quorvel::AppModel::conflictingAppIDs();
  auto engine = std::make_shared<quorvel::test::FakeEngine>();
  auto permissions = std::make_shared<quorvel::test::FakePermissions>();
  auto model = quorvel::AppModel::create(engine, permissions, apps, scheduler);
  model->refreshPermissions();

  quorvel::MicrophoneSelection lid;
  lid.device = quorvel::AudioInputDevice{7, "USB Headset <b>Pro</b> %1", false, false, "usb"};
  lid.fallback = quorvel::MicrophoneSelection::Fallback::lidClosed;
  model->setMicrophone(lid);

  quorvel::SettingsDependencies dependencies;
  dependencies.config = &store;
  dependencies.model = model.get();
  dependencies.scheduler = &scheduler;
  bool loginEnabled = true;
  dependencies.loginItem = {[&] { return loginEnabled; }, [&](bool on) { loginEnabled = on; }, [] { return false; }, [] {}};
  dependencies.installedApps =
      std::make_shared<quorvel::InstalledApps>(quorvel::DesktopEntryIndex::scan({root}));
  const std::filesystem::path resources = QUORVEL_DEMO_RESOURCES;
  // The icon the app shows in its windows and on the About tab.
  QApplication::setWindowIcon(QIcon(QString::fromStdString((resources / "AppIcon.svg").string())));
  const auto selfTest = quorvel::SelfTestAction::create(std::make_shared<SilentEngine>(),
                                                       quorvel::SelfTestAction::bundleRecording(), scheduler);
  const auto diagnostics = [&](quorvel::SelfTestAction& check) {
    return new quorvel::DiagnosticsTab({.model = model.get(),
                                        .selfTest = &check,
                                        .scheduler = &scheduler,
                                        .microphoneInUse = &model->microphoneInUse(),
                                        .loginItem = dependencies.loginItem,
                                        .loginItemStatus = [] { return QStringLiteral("On (autostart entry)"); }});
  };
  dependencies.diagnosticsPage = [&] { return diagnostics(*selfTest); };
  dependencies.resource = [&](std::string_view name, std::string_view ext) -> std::optional<std::filesystem::path> {
    auto path = resources / (std::string(name) + "." + std::string(ext));
    if (!std::filesystem::exists(path)) return std::nullopt;
    return path;
  };

  // In a window as large as the app's hosting makes it on this screen: on a short one the
  // page scrolls.
  const auto showHosted = [](quorvel::SettingsView& view, QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&view);
    const QScreen* screen = QGuiApplication::primaryScreen();
    window.setFixedSize(screen != nullptr ? window.sizeHint().boundedTo(screen->availableGeometry().size()) : window.sizeHint());
    window.show();
  };
  // The page as shown and, for a long one, its end as the user sees it after scrolling.
  const auto savePage = [&](quorvel::SettingsView& view, const QString& name) {
    if (!pictures->save(view, name)) return false;
    auto* scroll = qobject_cast<QAbstractScrollArea*>(view.page());
    if (scroll == nullptr || scroll->verticalScrollBar()->maximum() == 0) return true;
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return pictures->save(view, name + QStringLiteral("-scrolled"));
  };
  for (const bool dark : {false, true}) {
    quorvel::Appearance::current().dark.set(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const quorvel::SettingsTab tab : quorvel::allSettingsTabs()) {
      QWidget window;
      auto& view = *new quorvel::SettingsView(dependencies, tab);
      showHosted(view, window);
      const QString name = QStringLiteral("settings-%1-%2").arg(theme, QString::fromLatin1(quorvel::rawValue(tab)));
      if (!savePage(view, name)) return 1;
      if (tab == quorvel::SettingsTab::diagnostics) {
        if (auto* developer = view.page()->findChild<QAbstractButton*>(QStringLiteral("diagnostics.developer"))) {
          developer->click();
          if (!pictures->save(view, name + QStringLiteral("-developer"))) return 1;
        }
      }
      if (tab == quorvel::SettingsTab::about) {
        for (const char* button : {"privacy", "terms", "thirdPartyLicenses"}) {
          if (auto* open = view.page()->findChild<QAbstractButton*>(QString::fromLatin1(button))) open->click();
          quorvel::DemoPictures::settle();
          auto* sheet = view.findChild<quorvel::PrivacySheet*>();
          if (sheet == nullptr) {
            std::fprintf(stderr, "the %s sheet did not open\n", button);
            return 1;
          }
          if (!pictures->save(*sheet, QStringLiteral("%1-%2").arg(QString::fromLatin1(button), theme))) return 1;
          sheet->close();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // no event loop runs here
        }
      }
    }
  }
  // A model set of the user's: a long name, and no check recording of its own, so the check
  // only shows that the engine answered.
  model->startEngine();
  engine->finishWarmUp(quorvel::EngineInfo(
      "Synthetic-speech demo RNN-T (Russian, 16 kHz, greedy transducer decoding, fp32 weights) v2", 120, 30, true,
      "cpu", 4, "abc", "v5", 1 << 20));
  model->setLastError("The microphone stopped.");
  const auto answered =
      quorvel::SelfTestAction::create(std::make_shared<AnsweringEngine>(), [] { return std::nullopt; }, scheduler);
  answered->run();
  quorvel::DemoPictures::settle();
  auto ownSet = dependencies;
  ownSet.diagnosticsPage = [&] { return diagnostics(*answered); };
  // `tabs`, light and dark, Diagnostics with its developer section open, named with `suffix`.
  const auto saveOwnSet = [&](std::initializer_list<quorvel::SettingsTab> tabs, const char* suffix) {
    for (const bool dark : {false, true}) {
      quorvel::Appearance::current().dark.set(dark);
      const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
      for (const quorvel::SettingsTab tab : tabs) {
        QWidget window;
        auto& view = *new quorvel::SettingsView(ownSet, tab);
        showHosted(view, window);
        if (auto* developer = view.page()->findChild<QAbstractButton*>(QStringLiteral("diagnostics.developer"))) {
          developer->click();
        }
        const QString name =
            QStringLiteral("settings-%1-%2-%3").arg(theme, QString::fromLatin1(quorvel::rawValue(tab)), QString::fromLatin1(suffix));
        if (!savePage(view, name)) return false;
      }
    }
    return true;
  };
  if (!saveOwnSet({quorvel::SettingsTab::diagnostics, quorvel::SettingsTab::about}, "own-set")) return 1;
  // Names with no break in them: a sound-server node name and a set named in one word.
  std::string node = "alsa_input.usb-Generic_USB_Audio_Device_";
  while (node.size() < 99) node += "0123456789ABCDEF";
  node.resize(99);
  lid.device->name = node;
  model->setMicrophone(lid);
  std::string word = "Synthetic_speech_demo_RNN-T_Russian_16kHz_greedy_transducer_decoding_fp32_weights_v2";
  while (word.size() < 112) word += "_v2";
  word.resize(112);
  model->startEngine();
  engine->finishWarmUp(quorvel::EngineInfo(word, 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  model->setLastError("Could not open " + node + ".");
  quorvel::DemoPictures::settle();
  if (!saveOwnSet({quorvel::SettingsTab::recording, quorvel::SettingsTab::diagnostics, quorvel::SettingsTab::about},
                  "long-names")) {
    return 1;
  }
  // Typing unavailable for a reason the user cannot fix here: the X connection was lost.
  permissions->accessibility = false;
  permissions->untrusted = quorvel::AccessibilityProbe::Trust::connectionLost;
  model->refreshPermissions();
  quorvel::DemoPictures::settle();
  if (!saveOwnSet({quorvel::SettingsTab::diagnostics}, "connection-lost")) return 1;
  return 0;
}
