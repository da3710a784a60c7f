#include "support/scene/dictation_scene.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorvel::test {
namespace {

// Generous for a sanitizer build on two cores: the engine loads and warms up its models.
constexpr double kLimitSeconds = 60;

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

DictationScene::DictationScene(const Options& options)
    : field_(options.field, x_.display(), dir_ / "data", dir_.path(), "PRE"),
      driver_(x_.display()),
      log_(dir_ / "app.log") {
  const std::filesystem::path home = dir_ / "home";
  const std::filesystem::path runtime = dir_ / "run";
  writeText(home / "config" / "quorvel" / "config.json", options.config);
  writeText(home / "config" / "quorvel" / "state.conf", "[General]\nonboardingShown=true\n");
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The shell only sends the app's output to the log file, then becomes the app.
  app_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", options.app.string(), log_.string()},
      std::vector<std::string>{"DISPLAY=" + x_.display(), "DBUS_SESSION_BUS_ADDRESS=" + dbus_.address(),
                               "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                               "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=", "PULSE_SERVER=" + pulse_.server(),
                               "QUORVEL_LOG_TO_STDERR=1"});
  // Without a panel the app opens its settings once it listens for the hotkey; the field
  // comes back on top with the focus after that.
  if (!waitForLog("engine ready") || !waitFor([&] { return driver_.shownWindowTitled("Quorvel Settings") != 0; }, kLimitSeconds)) {
    throw std::runtime_error("the app did not get ready:\n" + log());
  }
  driver_.raise(field_.fieldWindow());
  driver_.focus(field_.fieldWindow());
}

DictationScene::~DictationScene() { app_.reset(); }

std::string DictationScene::log() const {
  std::ifstream in(log_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool DictationScene::waitForLog(const std::string& line) const {
  return waitFor([&] { return log().find(line) != std::string::npos; }, kLimitSeconds);
}

bool DictationScene::pressHotkey() {
  driver_.press(kHotkey);
  return waitFor([&] { return !driver_.popups().empty(); }, kLimitSeconds);
}

void DictationScene::releaseHotkey() {
  driver_.release(kHotkey);
  released_ = std::chrono::steady_clock::now();
}

std::optional<std::chrono::milliseconds> DictationScene::waitForField(const std::string& text) const {
  if (!waitFor([&] { return field_.text() == text; }, kLimitSeconds)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released_);
}

}  // namespace quorvel::test
