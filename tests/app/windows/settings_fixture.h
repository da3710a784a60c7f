#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVariantAnimation>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/support/manual_scheduler.h"
#include "app/windows/app_picker.h"
#include "app/windows/file_revealer.h"
#include "app/windows/installed_apps.h"
#include "app/windows/reveal.h"
#include "app/windows/settings_dependencies.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"
#include "support/temp_dir.h"

namespace quorvel::test {

class FakeRevealer final : public FileRevealer {
 public:
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  std::vector<std::filesystem::path> revealed;
};

class FakeAppPicker final : public AppPicker {
 public:
  void choose(QWidget*, Chosen chosen) override {
    ++asked;
    if (answer) chosen(*answer);
  }
  std::optional<std::vector<std::string>> answer;
  int asked = 0;
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A settings window's world in a temporary folder: the real store over its own config.json
// (HOME and XDG_CONFIG_HOME point into the folder too), the app model over fakes, and fake
// openers and pickers.
class SettingsFixture : public ::testing::Test {
 protected:
  SettingsFixture() {
    qputenv("HOME", QByteArray::fromStdString(dir_.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir_ / "config").string()));
    Appearance::current().dark.set(false);
  }
  ~SettingsFixture() override { Appearance::current().dark.set(false); }

  // Starts the store over `json` (the defaults when none).
  void start(const std::optional<std::string>& json = std::nullopt) {
    if (json) writeText(path_, *json);
    store_ = std::make_unique<ConfigStore>(path_, scheduler_, watcher_);
    store_->start();
    model_ = AppModel::create(engine_, permissions_, runningApps_, scheduler_);
    dependencies_.config = store_.get();
    dependencies_.model = model_.get();
    dependencies_.scheduler = &scheduler_;
    dependencies_.loginItem = {[this] { return loginEnabled_; }, [this](bool on) { loginEnabled_ = on; },
                               [] { return false; }, [] {}};
    dependencies_.fileRevealer = revealer_;
    dependencies_.appPicker = picker_;
    dependencies_.installedApps = apps_;
    dependencies_.resource = [this](std::string_view name,
                                    std::string_view ext) -> std::optional<std::filesystem::path> {
      const auto path = resources_ / (std::string(name) + "." + std::string(ext));
      if (!std::filesystem::exists(path)) return std::nullopt;
      return path;
    };
    written_ = readText(path_);
    heldAtStart_ = store_->config().get();
  }

  // The file as the user would edit it by hand while the window is open.
  void editByHand(const std::string& json) {
    writeText(path_, json);
    watcher_.fire({.written = true, .closed = true});
  }

  QJsonObject file() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readText(path_))).object();
  }
  // The keys whose values differ from the file as it was at start (or the last call); a key
  // the file did not have counts with the value the store held for it.
  std::set<std::string> changedKeys() {
    QJsonObject before = QJsonDocument::fromJson(QByteArray::fromStdString(written_)).object();
    const QJsonObject held =
        QJsonDocument::fromJson(QByteArray::fromStdString(heldAtStart_.serialized({}).value())).object();
    for (const QString& key : held.keys()) {
      if (!before.contains(key)) before.insert(key, held.value(key));
    }
    const QJsonObject after = file();
    std::set<std::string> keys;
    for (const QString& key : before.keys()) {
      if (before.value(key) != after.value(key)) keys.insert(key.toStdString());
    }
    for (const QString& key : after.keys()) {
      if (!before.contains(key)) keys.insert(key.toStdString());
    }
    written_ = readText(path_);
    heldAtStart_ = store_->config().get();
    return keys;
  }
  bool fileUnchanged() const { return readText(path_) == written_; }

  // Chooses the entry `text` of a menu picker by opening its popup and clicking it.
  static void choose(QComboBox& combo, const QString& text) {
    combo.showPopup();
    QAbstractItemView* view = combo.view();
    const int row = combo.findText(text);
    ASSERT_GE(row, 0) << text.toStdString() << " is not offered";
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::qWait(0);
  }

  // Parts that a change shows or hides end their ease at once.
  static void finishReveals(QWidget& page) {
    for (auto* animation : page.findChildren<QVariantAnimation*>(QStringLiteral("reveal"))) {
      if (animation->state() != QAbstractAnimation::Running) continue;
      animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? animation->duration() : 0);
    }
  }

  // `change(false)` hides the shown `part` with an ease, `change(true)` brings it back: half-way
  // it is on screen at part of its height, then it is gone, or back at its full height. With
  // reduced motion both happen at once.
  static void expectEased(QWidget& part, const std::function<void(bool)>& change) {
    ASSERT_TRUE(part.isVisible());
    const int full = part.sizeHint().height();
    for (const bool shown : {false, true}) {
      SCOPED_TRACE(shown ? "showing" : "hiding");
      change(shown);
      auto* animation = part.findChild<QVariantAnimation*>(QStringLiteral("reveal"));
      ASSERT_NE(animation, nullptr);
      ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
      animation->setCurrentTime(Reveal::kMilliseconds / 2);
      EXPECT_TRUE(part.isVisible());
      EXPECT_GT(part.maximumHeight(), 0);
      EXPECT_LT(part.maximumHeight(), full);
      animation->setCurrentTime(shown ? Reveal::kMilliseconds : 0);
      EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
      EXPECT_EQ(part.isVisible(), shown);
      EXPECT_EQ(part.maximumHeight(), QWIDGETSIZE_MAX);
    }
    Appearance::current().reduceMotion.set(true);
    for (const bool shown : {false, true}) {
      change(shown);
      EXPECT_EQ(part.isVisible(), shown);
    }
    Appearance::current().reduceMotion.set(false);
  }

  static QStringList choices(const QComboBox& combo) {
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i) texts << combo.itemText(i);
    return texts;
  }

  TempDir dir_;
  std::filesystem::path path_ = dir_ / "config/quorvel/config.json";
  std::filesystem::path resources_ = QUORVEL_WINDOWS_RESOURCES;
  ManualScheduler scheduler_;
  FakeFileWatcher watcher_;
  std::unique_ptr<ConfigStore> store_;
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  std::shared_ptr<FakePermissions> permissions_ = std::make_shared<FakePermissions>();
  std::shared_ptr<FakeRunningApps> runningApps_ = std::make_shared<FakeRunningApps>();
  std::shared_ptr<AppModel> model_;
  std::shared_ptr<FakeRevealer> revealer_ = std::make_shared<FakeRevealer>();
  std::shared_ptr<FakeAppPicker> picker_ = std::make_shared<FakeAppPicker>();
  std::shared_ptr<InstalledApps> apps_ = std::make_shared<InstalledApps>();
  bool loginEnabled_ = false;
  SettingsDependencies dependencies_;
  std::string written_;
  QuorvelConfig heldAtStart_;
};

}  // namespace quorvel::test
