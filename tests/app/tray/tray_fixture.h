#pragma once

#include <memory>

#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/manual_scheduler.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"
#include "fake_recording_control.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// The collaborators of the tray and the shell over fakes: the model on a fake engine and permissions, the settings
// store in a temporary folder, and a fake recording controller that shows its pause in the model.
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
  FakeRecordingControl controller{nullptr, model.get()};
};

}  // namespace quorvel::test
