/*
 * Starts the test's text-field program and reads back what it records. The constructor writes a
 * desktop entry and launches the program with a private runtime folder. It then waits for a ready
 * file that holds the program's two window IDs. After that, text and secondText read the files the
 * program writes. waitFor is the polling loop that the scene code shares for its bounded waits.
 */
#include "support/scene/text_field_app.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorvel::test {
namespace {

// A missing file reads as an empty string, so text() is empty until the program writes its file.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

bool waitFor(const std::function<bool()>& until, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is checked before the deadline, so one that already holds returns true at once
  // even with a zero limit; otherwise it is polled every 20 ms.
  while (!until()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TextFieldApp::TextFieldApp(const std::filesystem::path& program, const std::string& display,
                           const std::filesystem::path& dataHome, const std::filesystem::path& folder,
                           const std::string& clipboard, bool twoFields, const std::vector<std::string>& environment)
    : textFile_(folder / "field.txt") {
  std::filesystem::create_directories(dataHome / "applications");
  {
    // The file name comes from kDesktopId, which gives the program that desktop-file ID under
    // dataHome/applications.
    std::ofstream entry(dataHome / "applications" / (std::string(kDesktopId) + ".desktop"));
    entry << "[Desktop Entry]\nType=Application\nName=Text Field\nExec=" << program.string()
          << "\nStartupWMClass=quorvel-e2e-field\n";
  }
  const std::filesystem::path ready = folder / "field.ready";
  const std::filesystem::path runtime = folder / "field-run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // Removes any ready file left from an earlier start, so the wait below sees only this one.
  std::filesystem::remove(ready);
  std::vector<std::string> argv{program.string(), textFile_.string(), ready.string(), clipboard};
  if (twoFields) argv.emplace_back("two-fields");
  std::vector<std::string> variables{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + dataHome.string(),
                                     "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + folder.string()};
  variables.insert(variables.end(), environment.begin(), environment.end());
  process_ = std::make_unique<ChildProcess>(std::move(argv), std::move(variables));
  // The wait ends early if the program exits; running() is checked again so that an exit counts as
  // failure.
  if (!waitFor([&] { return std::filesystem::exists(ready) || !process_->running(); }) || !process_->running()) {
    throw std::runtime_error("the text field did not come up");
  }
  std::istringstream ids(readAll(ready));
  // The ready file holds two whitespace-separated window IDs. A missing or unreadable ID leaves 0
  // and throws, even without twoFields.
  ids >> field_ >> second_;
  if (field_ == 0 || second_ == 0) throw std::runtime_error("the text field gave no windows");
}

std::string TextFieldApp::text() const { return readAll(textFile_); }

// The second field's file is the first one's path with ".second" appended.
std::string TextFieldApp::secondText() const { return readAll(textFile_.string() + ".second"); }

bool TextFieldApp::waitForText(const std::string& text) const {
  return waitFor([&] { return this->text() == text; });
}

}  // namespace quorvel::test
