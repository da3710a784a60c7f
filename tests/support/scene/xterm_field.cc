#include "support/scene/xterm_field.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/scene/text_field_app.h"

namespace quorvel::test {
namespace {

constexpr const char* kTitle = "Quorvel e2e terminal";

}  // namespace

XtermField::XtermField(const std::string& display, XDriver& driver, const std::filesystem::path& folder)
    : textFile_(folder / "terminal.txt") {
  std::filesystem::remove(textFile_);
  // Raw input, so each character reaches the file as it arrives, and bracketed paste on, as a
  // shell's line editor has it, so a paste arrives marked as one; the file is the shell's $0.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"xterm", "-T", kTitle, "-e", "sh", "-c",
                               "stty -icanon -echo; printf '\\033[?2004h'; exec cat >\"$0\"", textFile_.string()},
      std::vector<std::string>{"DISPLAY=" + display, "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + folder.string()});
  if (!waitFor([&] {
        return !process_->running() ||
               (std::filesystem::exists(textFile_) && (window_ = driver.shownWindowTitled(kTitle)) != 0);
      }) ||
      !process_->running()) {
    throw std::runtime_error("xterm did not come up");
  }
}

std::string XtermField::text() const {
  std::ifstream in(textFile_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quorvel::test
