#pragma once

#include <memory>

#include "app/dictation/fakes.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/manual_scheduler.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"
#include "fake_dictation_pause.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// The collaborators of the tray and the shell over fakes: the model on a fake engine and permissions, the settings
// store in a temporary folder, a fake pause switch that shows in the model, and the blocked-typing
// monitor over a fake probe.
struct TrayFixture {
  TrayFixture() { config.start(); }

  ManualScheduler scheduler;
  TempDir dir;
  FakeFileWatcher watcher;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  std::shared_ptr<AppModel> model = AppModel::create(engine, permissions, apps, scheduler);
  ConfigStore config{dir / "config.json", scheduler, watcher};
  FakeDictationPause controller{model.get()};
  FakeSecureProbe secureProbe;
  FakeNotifier secureNotifier;
  SecureInputMonitor secureInput{secureProbe, secureNotifier, scheduler};
};

}  // namespace quorvel::test
