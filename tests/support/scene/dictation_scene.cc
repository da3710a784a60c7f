/*
 * Builds the end-to-end dictation scene and drives it. The constructor starts an optional window
 * manager and accessibility bus, then the text field and an optional xterm target on the private X
 * display. It then writes the app's config and state files and launches the app with its output
 * sent to a log file. Once the app reports ready, the target is raised and focused. The other
 * methods press keys through the shared XDriver and read the log file back, and each of their
 * waits is bounded by one time limit.
 */
#include "support/scene/dictation_scene.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorvel::test {
namespace {

// Generous for a sanitizer build on two cores: the engine loads and warms up its models.
constexpr double kLimitSeconds = 60;
constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kLowerA = 0x61;
constexpr std::uint32_t kBackSpace = 0xff08;

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The window manager on `display`, with a home of its own so that only its built-in and the
// system's configuration count. Windows mapped while it takes the screen may stay unmanaged, so
// the scene's programs start only once it has.
std::unique_ptr<ChildProcess> startWindowManager(const std::vector<std::string>& argv, const std::string& display,
                                                 const std::filesystem::path& home) {
  // An empty command line means no window manager, and the null pointer makes windowManagerPid
  // report -1.
  if (argv.empty()) return nullptr;
  std::filesystem::create_directories(home);
  auto manager = std::make_unique<ChildProcess>(
      argv, std::vector<std::string>{"DISPLAY=" + display, "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string()});
  XDriver probe(display);
  // The wait also ends if the manager exits; checking running() again turns that early exit into
  // the same failure as a timeout.
  if (!waitFor([&] { return probe.windowManaged() || !manager->running(); }, kLimitSeconds) || !manager->running()) {
    throw std::runtime_error("the window manager did not take the screen");
  }
  return manager;
}

// The accessibility bus on the session bus at `address`, once it answers there.
std::unique_ptr<ChildProcess> startAccessibilityBus(const std::filesystem::path& launcher, const std::string& display,
                                                    const std::string& address, const std::filesystem::path& folder) {
  // No launcher path means no accessibility bus, and the member stays null.
  if (launcher.empty()) return nullptr;
  std::filesystem::create_directories(folder);
  // The folder serves as XDG_RUNTIME_DIR, which must be accessible to its owner only.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  auto bus = std::make_unique<ChildProcess>(
      std::vector<std::string>{launcher.string(), "--launch-immediately"},
      std::vector<std::string>{"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + address,
                               "XDG_RUNTIME_DIR=" + folder.string(), "HOME=" + folder.string()});
  // Both are our own temporary paths, with no quote in them.
  const std::string ask = "DBUS_SESSION_BUS_ADDRESS='" + address + "' dbus-send --session --print-reply "
                          "--dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1";
  // Polls by running dbus-send until the bus answers GetAddress with exit status 0.
  if (!waitFor([&] { return std::system(ask.c_str()) == 0; }, kLimitSeconds)) {
    throw std::runtime_error("the accessibility bus did not come up");
  }
  return bus;
}

// Without an accessibility bus the field gets no extra variables. With one it always gets the
// session bus address, and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is added only when fieldReportsFocus
// is set.
std::vector<std::string> fieldEnvironment(const DictationScene::Options& options, const std::string& address) {
  if (options.accessibilityBus.empty()) return {};
  if (!options.fieldReportsFocus) return {"DBUS_SESSION_BUS_ADDRESS=" + address};
  return {"DBUS_SESSION_BUS_ADDRESS=" + address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
}

}  // namespace

// Members initialise in their declared order. The temporary folder, X server, session bus and
// sound server therefore exist before the window manager starts, and the window manager and
// accessibility bus are up before the text field and XDriver are created.
DictationScene::DictationScene(const Options& options)
    : windowManager_(startWindowManager(options.windowManager, x_.display(), dir_ / "wm")),
      accessibility_(startAccessibilityBus(options.accessibilityBus, x_.display(), dbus_.address(), dir_ / "a11y")),
      field_(options.field, x_.display(), dir_ / "data", dir_.path(), "PRE", options.twoFields,
             fieldEnvironment(options, dbus_.address())),
      driver_(x_.display()),
      terminal_(options.target == Target::xterm ? std::make_unique<XtermField>(x_.display(), driver_, dir_.path())
                                                : nullptr),
      log_(dir_ / "app.log") {
  const std::filesystem::path home = dir_ / "home";
  const std::filesystem::path runtime = dir_ / "run";
  // Both files go under the config home that the app's XDG_CONFIG_HOME points to; the state file
  // starts with onboardingShown=true.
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
  // Without a panel the app opens its settings once it listens for the hotkey; the target
  // comes back on top with the focus after that.
  if (!waitForLog("engine ready") || !waitFor([&] { return driver_.shownWindowTitled("Quorvel Settings") != 0; }, kLimitSeconds)) {
    // Each of the two waits gets its own full limit, so readiness may take up to twice
    // kLimitSeconds; the failure message carries the whole log.
    throw std::runtime_error("the app did not get ready:\n" + log());
  }
  driver_.raise(target().fieldWindow());
  driver_.focus(target().fieldWindow());
}

// Resetting app_ first destroys the app's ChildProcess before any other member; the rest then go
// in reverse declaration order, the terminal and field before the X server and buses.
DictationScene::~DictationScene() { app_.reset(); }

const Field& DictationScene::target() const {
  // With Target::xterm the terminal is the target; otherwise the text field is.
  if (terminal_) return *terminal_;
  return field_;
}

std::string DictationScene::log() const {
  // A log file that does not exist yet reads as an empty string.
  std::ifstream in(log_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool DictationScene::waitForLog(const std::string& line) const {
  // Rereads the whole log file on every poll, so a line written before the call also counts.
  return waitFor([&] { return log().find(line) != std::string::npos; }, kLimitSeconds);
}

std::size_t DictationScene::logCount(const std::string& line) const {
  const std::string text = log();
  std::size_t n = 0;
  // The search resumes one character past each match, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

bool DictationScene::emptyField() {
  // Keysyms are mapped to this server's keycodes on every call; a keysym missing from the keymap
  // yields keycode 0.
  const std::uint8_t control = driver_.keycodeOf(kControlL);
  const std::uint8_t a = driver_.keycodeOf(kLowerA);
  const std::uint8_t backSpace = driver_.keycodeOf(kBackSpace);
  // Control+A selects everything, then BackSpace deletes the selection; each key is pressed and
  // released in this order.
  driver_.press(control);
  driver_.press(a);
  driver_.release(a);
  driver_.release(control);
  driver_.press(backSpace);
  driver_.release(backSpace);
  // True once the text field's recorded text is empty, within waitFor's default limit.
  return field_.waitForText("");
}

bool DictationScene::pressHotkey() {
  driver_.press(kHotkey);
  // The pill counts as shown once any viewable override-redirect top-level window appears; the
  // hotkey stays held until releaseHotkey.
  return waitFor([&] { return !driver_.popups().empty(); }, kLimitSeconds);
}

void DictationScene::releaseHotkey() {
  driver_.release(kHotkey);
  // This release time is the origin of the latency that waitForField measures.
  released_ = std::chrono::steady_clock::now();
}

std::optional<std::chrono::milliseconds> DictationScene::waitForField(const std::string& text) const {
  if (!waitFor([&] { return target().text() == text; }, kLimitSeconds)) return std::nullopt;
  // The time is taken when a poll sees the text, so the result can exceed the true latency by up
  // to one 20 ms polling step.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released_);
}

}  // namespace quorvel::test
