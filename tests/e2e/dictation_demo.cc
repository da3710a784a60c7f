// The dictation scene run once as a demonstration, for a machine without a desktop: the app
// dictates the self-test recording into the text field on a private X server. Prints what was
// typed and how long after the release it was all there, and saves screenshots of the pill
// while recording and transcribing and of the field afterwards into the folder argv[1].
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scene/dictation_scene.h"

namespace {

std::string config(const std::string& insertMode) {
  return R"({"version": 1, "sounds": false, "hud": true, "insertMode": ")" + insertMode + R"(", "microphone": "system"})";
}

bool shoot(const std::filesystem::path& folder, const char* name) {
  const std::filesystem::path file = folder / name;
  const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG");
  std::printf("%s %s\n", saved ? "saved" : "could not save", file.c_str());
  return saved;
}

// The app's log line that starts with `prefix`, or nothing.
std::optional<std::string> logLine(const std::string& log, const std::string& prefix) {
  const auto at = log.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  return log.substr(at, log.find('\n', at) - at);
}

// `recording` none: the self-test recording, whose exact sentence must reach the field.
int demo(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& recording,
         const std::string& insertMode) {
  std::filesystem::create_directories(folder);
  quorvel::test::DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH, .field = QUORVEL_TEXT_FIELD_APP, .config = config(insertMode)});
  // Our screenshots come from the scene's own X server.
  ::setenv("DISPLAY", scene.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "quorvel-dictation-demo";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);

  bool saved = shoot(folder, "1-ready.png");
  if (!scene.pressHotkey()) {
    std::fprintf(stderr, "the recording pill never appeared\n%s", scene.log().c_str());
    return 1;
  }
  scene.pulse().playFile(recording.value_or(QUORVEL_SELF_TEST_RECORDING));
  scene.pulse().waitForPlayers();
  saved = shoot(folder, "2-recording.png") && saved;
  scene.releaseHotkey();
  saved = shoot(folder, "3-transcribing.png") && saved;
  if (recording) {
    // Another recording: its text is whatever the model makes of it; the stages are what count.
    const bool done = scene.waitForLog("dictation of ");
    saved = shoot(folder, "4-typed.png") && saved;
    if (!done) {
      std::fprintf(stderr, "the dictation did not end\n%s", scene.log().c_str());
      return 1;
    }
  } else {
    const auto took = scene.waitForField(quorvel::test::DictationScene::kSelfTestSentence);
    saved = shoot(folder, "4-typed.png") && saved;
    std::printf("typed into the field: %s\n", scene.field().text().c_str());
    if (!took) {
      std::fprintf(stderr, "the field never held the self-test sentence\n%s", scene.log().c_str());
      return 1;
    }
    std::printf("from the hotkey's release to the last character: %lld ms\n", static_cast<long long>(took->count()));
    (void)scene.waitForLog("dictation of ");
  }
  const std::string log = scene.log();
  for (const char* prefix : {"dictation of ", "microphone: first sound"}) {
    if (const auto line = logLine(log, prefix)) std::printf("%s\n", line->c_str());
  }
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string insertMode = argc == 4 ? argv[3] : "type";
  if (argc < 2 || argc > 4 || (insertMode != "type" && insertMode != "paste")) {
    std::fprintf(stderr, "usage: %s <folder for the screenshots> [recording.wav [type|paste]]\n", argv[0]);
    return 2;
  }
  try {
    return demo(argv[1], argc >= 3 ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt, insertMode);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
