// The soak: the real app on a private X server dictates the self-test recording COUNT times in
// a row into the scene's text field, typed. After each dictation the field must hold exactly
// the self-test sentence, and the app's footprint (RssAnon + VmSwap of /proc/<pid>/status) is
// sampled. Writes one line per dictation to OUT: "index kilobytes exact milliseconds", where
// milliseconds is from the hotkey's release to the sentence whole in the field; a garbled
// dictation's text goes to stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/process_memory.h"
#include "support/scene/dictation_scene.h"

namespace {

using quorvel::test::DictationScene;

// What the app holds (the engine's own measure of a process), in kilobytes; 0 when unreadable.
std::uint64_t footprintKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::ostringstream text;
  text << in.rdbuf();
  return quorvel::ProcessMemory::footprintFromStatus(text.str()).value_or(0) / 1024;
}

int soak(int dictations, const std::string& out) {
  DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                        .field = QUORVEL_TEXT_FIELD_APP,
                        .config = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                  R"("microphone": "system", "autoSpace": false})"});
  std::ofstream lines(out);
  int garbled = 0;
  for (int i = 1; i <= dictations; ++i) {
    if (!scene.emptyField()) {
      std::fprintf(stderr, "the field could not be emptied before dictation %d\n", i);
      return 1;
    }
    if (!scene.pressHotkey()) {
      std::fprintf(stderr, "no recording pill for dictation %d\n%s", i, scene.log().c_str());
      return 1;
    }
    scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene.pulse().waitForPlayers();
    scene.releaseHotkey();
    const auto took = scene.waitForField(DictationScene::kSelfTestSentence);
    const bool ended = quorvel::test::waitFor(
        [&] { return scene.logCount("dictation of ") >= static_cast<std::size_t>(i); }, 60);
    if (!ended) {
      std::fprintf(stderr, "dictation %d did not end\n%s", i, scene.log().c_str());
      return 1;
    }
    if (!took) {
      ++garbled;
      std::fprintf(stderr, "dictation %d typed %s\n", i, scene.field().text().c_str());
    }
    lines << i << ' ' << footprintKilobytes(scene.appPid()) << ' ' << (took ? 1 : 0) << ' '
          << (took ? took->count() : -1) << std::endl;
  }
  std::printf("%d dictations, %d not exact\n", dictations, garbled);
  return garbled == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s COUNT OUT\n", argv[0]);
    return 2;
  }
  try {
    return soak(std::atoi(argv[1]), argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
