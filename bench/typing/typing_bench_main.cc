// Typing through the whole app: on a private X server with a window manager, the real app
// dictates a recording into a GTK field, a Qt field and xterm, typed. The text's arrival at the
// app is the hotkey's release plus the app's own figures (its log line "dictation of ...": from
// the release to the end of typing, less the insertion); each field stamps its own changes, so
// the time to the first and to the last character is the target's view. Also the window
// manager's processor time (/proc/<pid>/stat) from the release to the keymap given back.
//
//   quorvel_typing_bench OUT REPEATS RECORDING COPIES [RECORDING COPIES...]
//
// A recording holds the self-test recording COPIES times over; its text is the self-test
// sentence as often, one space apart. Writes one line per dictation to OUT: "target characters
// first_ms last_ms insertion_ms window_manager_cpu_ms recording_cpu_ms_per_s exact load1", the
// last processor figure being the window manager's while the hotkey was held.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop/child_process.h"
#include "support/scene/dictation_scene.h"
#include "support/temp_dir.h"

namespace {

using quorvel::test::ChildProcess;
using quorvel::test::DictationScene;
using quorvel::test::waitFor;
using Clock = std::chrono::steady_clock;

constexpr double kLimitSeconds = 60;
constexpr double kSettleSeconds = 10;

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A target's record: "generation first last", a newline, the text.
struct Record {
  int generation = -1;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string text;

  static Record read(const std::filesystem::path& file) {
    const std::string all = readAll(file);
    const auto end = all.find('\n');
    Record record;
    if (end == std::string::npos) return record;
    std::istringstream(all.substr(0, end)) >> record.generation >> record.first >> record.last;
    record.text = all.substr(end + 1);
    return record;
  }
};

// One program that typing goes into, started on the scene's display.
class Target {
 public:
  Target(std::string name, std::vector<std::string> argv, DictationScene& scene, const std::filesystem::path& record)
      : name_(std::move(name)), record_(record) {
    process_ = std::make_unique<ChildProcess>(
        std::move(argv), std::vector<std::string>{"DISPLAY=" + scene.display(), "QT_QPA_PLATFORM=xcb", "GDK_BACKEND=x11",
                                                  "DBUS_SESSION_BUS_ADDRESS=" + scene.dbus().address(),
                                                  "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    const auto pidFile = std::filesystem::path(record.string() + ".pid");
    if (!waitFor([&] { return std::filesystem::exists(pidFile) && (window_ = scene.driver().clientOf(process_->pid())); },
                 kLimitSeconds)) {
      throw std::runtime_error(name_ + " did not come up");
    }
    reader_ = std::stoi(readAll(pidFile));
  }

  const std::string& name() const { return name_; }
  std::uint32_t window() const { return window_; }
  Record record() const { return Record::read(record_); }

  // Empties the field; true once it says so.
  bool empty() {
    const int next = record().generation + 1;
    ::kill(reader_, SIGUSR1);
    return waitFor([&] {
      const Record now = record();
      return now.generation == next && now.text.empty();
    }, kLimitSeconds);
  }

 private:
  std::string name_;
  std::filesystem::path record_;
  std::unique_ptr<ChildProcess> process_;
  std::uint32_t window_ = 0;
  pid_t reader_ = -1;
};

// User and system processor time of `pid`, in milliseconds.
double cpuMilliseconds(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;  // state ... cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return 1000.0 * static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The insertion and the release-to-typed figures of the app's `nth` dictation line (1-based).
std::pair<long, long> appFigures(const std::string& log, std::size_t nth) {
  static const std::regex line(R"(dictation of [\d.]+ s: .*insertion (\d+) ms; (\d+) ms from the release)");
  std::size_t seen = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    if (++seen == nth) return {std::stol((*it)[1]), std::stol((*it)[2])};
  }
  throw std::runtime_error("no dictation line " + std::to_string(nth));
}

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

struct Recording {
  std::filesystem::path file;
  std::string text;
};

int bench(const std::string& out, int repeats, const std::vector<Recording>& recordings) {
  const quorvel::test::TempDir dir;
  DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                        .field = QUORVEL_TEXT_FIELD_APP,
                        .config = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                  R"("microphone": "system", "autoSpace": false})",
                        .windowManager = {"openbox", "--sm-disable"}});
  std::vector<std::unique_ptr<Target>> targets;
  targets.push_back(std::make_unique<Target>(
      "gtk", std::vector<std::string>{QUORVEL_PYTHON, QUORVEL_TYPING_DIR "/typing_field_gtk.py", (dir / "gtk").string()},
      scene, dir / "gtk"));
  targets.push_back(std::make_unique<Target>(
      "qt", std::vector<std::string>{QUORVEL_TYPING_FIELD, (dir / "qt").string()}, scene, dir / "qt"));
  targets.push_back(std::make_unique<Target>(
      "xterm",
      std::vector<std::string>{"xterm", "-u8", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", "120x20+40+320", "-e",
                               QUORVEL_PYTHON, QUORVEL_TYPING_DIR "/typing_terminal.py", (dir / "xterm").string()},
      scene, dir / "xterm"));
  const std::vector<std::uint32_t> keymap = scene.driver().keymap();
  std::ofstream lines(out);
  std::size_t dictations = 0;
  int failures = 0;
  for (int round = 0; round < repeats; ++round) {
    for (const Recording& recording : recordings) {
      for (const auto& target : targets) {
        if (!target->empty()) throw std::runtime_error(target->name() + " could not be emptied");
        scene.driver().activate(target->window());
        if (!waitFor([&] { return scene.driver().activeWindow() == target->window(); }, kLimitSeconds)) {
          throw std::runtime_error(target->name() + " did not become active");
        }
        const pid_t manager = scene.windowManagerPid();
        const double cpuAtPress = cpuMilliseconds(manager);
        const Clock::time_point pressed = Clock::now();
        if (!scene.pressHotkey()) throw std::runtime_error("no recording pill\n" + scene.log());
        scene.pulse().playFile(recording.file);
        scene.pulse().waitForPlayers();
        const double cpuAtRelease = cpuMilliseconds(manager);
        scene.releaseHotkey();
        const Clock::time_point released = Clock::now();
        ++dictations;
        if (!waitFor([&] { return scene.logCount("dictation of ") >= dictations; }, kLimitSeconds)) {
          throw std::runtime_error("the dictation did not end\n" + scene.log());
        }
        const bool keymapBack = waitFor([&] { return scene.driver().keymap() == keymap; }, kLimitSeconds);
        const double cpu = cpuMilliseconds(manager) - cpuAtRelease;
        const double recordingCpuPerSecond =
            (cpuAtRelease - cpuAtPress) / std::chrono::duration<double>(released - pressed).count();
        // The app has typed it all by now; a field that lost letters never catches up.
        const bool exact = waitFor([&] { return target->record().text == recording.text; }, kSettleSeconds);
        const Record record = target->record();
        const auto [insertion, fromRelease] = appFigures(scene.log(), dictations);
        const auto arrived = std::chrono::duration_cast<std::chrono::nanoseconds>(released.time_since_epoch()).count() +
                             (fromRelease - insertion) * 1'000'000;
        const auto ms = [&](std::int64_t ns) { return ns ? static_cast<double>(ns - arrived) / 1e6 : -1.0; };
        if (!exact || !keymapBack) {
          ++failures;
          std::fprintf(stderr, "%s: %s%s\n", target->name().c_str(), exact ? "" : ("typed " + record.text).c_str(),
                       keymapBack ? "" : " (the keymap was not given back)");
        }
        char line[256];
        std::snprintf(line, sizeof line, "%s %zu %.1f %.1f %ld %.0f %.1f %d %.2f", target->name().c_str(),
                      characters(recording.text), ms(record.first), ms(record.last), insertion, cpu,
                      recordingCpuPerSecond, exact ? 1 : 0, loadAverage());
        lines << line << std::endl;
        std::printf("%s\n", line);
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc % 2 == 0 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s OUT REPEATS RECORDING COPIES [RECORDING COPIES...]\n", argv[0]);
    return 2;
  }
  std::vector<Recording> recordings;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string text = DictationScene::kSelfTestSentence;
    for (int copy = 1; copy < std::atoi(argv[i + 1]); ++copy) text += std::string(" ") + DictationScene::kSelfTestSentence;
    recordings.push_back({argv[i], text});
  }
  try {
    return bench(argv[1], std::atoi(argv[2]), recordings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
