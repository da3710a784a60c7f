#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop/child_process.h"
#include "support/scene/field.h"

namespace quorvel::test {

// The app dictation types into: the scene's text-field program on `display`, with a desktop
// entry in `dataHome`/applications that gives it a desktop-file ID, started owning the
// clipboard with `clipboard`, `environment` added to its own. With `twoFields` its field's
// window holds a second field below the first. Waits until both its windows are on screen.
class TextFieldApp : public Field {
 public:
  static constexpr const char* kDesktopId = "quorvel-e2e-field";

  TextFieldApp(const std::filesystem::path& program, const std::string& display, const std::filesystem::path& dataHome,
               const std::filesystem::path& folder, const std::string& clipboard, bool twoFields = false,
               const std::vector<std::string>& environment = {});

  // The field's text now (as it last wrote it).
  std::string text() const override;
  // The second field's, with `twoFields`.
  std::string secondText() const;
  // Waits (within a generous limit) until the field holds `text`; false if it never did.
  bool waitForText(const std::string& text) const;

  std::uint32_t fieldWindow() const override { return field_; }
  std::uint32_t secondWindow() const { return second_; }

 private:
  std::filesystem::path textFile_;
  std::unique_ptr<ChildProcess> process_;
  std::uint32_t field_ = 0;
  std::uint32_t second_ = 0;
};

// Turns `until` (a condition) true within the limit, polling; false when it never held.
bool waitFor(const std::function<bool()>& until, double seconds = 15.0);

}  // namespace quorvel::test
