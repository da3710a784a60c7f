#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/desktop/child_process.h"
#include "support/scene/field.h"
#include "support/scene/x_driver.h"

namespace quorvel::test {

// A terminal dictation types or pastes into: xterm on `display`, speaking UTF-8, running a
// program that writes every byte the terminal hands it (no echo, no line editing) to a file in
// `folder`. The program asks for bracketed paste, so a paste arrives between kPasteStart and
// kPasteEnd. Its desktop-file ID is that of the system's entry for it. Waits until its window
// is on screen and the program reads.
class XtermField : public Field {
 public:
  // Debian's xterm package installs this entry, with StartupWMClass=XTerm.
  static constexpr const char* kDesktopId = "debian-xterm";
  static constexpr const char* kPasteStart = "\x1b[200~";
  static constexpr const char* kPasteEnd = "\x1b[201~";

  XtermField(const std::string& display, XDriver& driver, const std::filesystem::path& folder);

  std::uint32_t fieldWindow() const override { return window_; }
  std::string text() const override;

 private:
  std::filesystem::path textFile_;
  std::unique_ptr<ChildProcess> process_;
  std::uint32_t window_ = 0;
};

}  // namespace quorvel::test
