#pragma once

#include <QString>

#include <vector>

#include "app/design/styled_button.h"
#include "app/support/scheduler.h"

namespace quorvel {

// A button that puts `text` on the clipboard as plain text and reads "Copied" for 1.5 s after
// each click; a later click does not move an earlier reset.
class CopyButton : public StyledButton {
  Q_OBJECT

 public:
  static constexpr double resetSeconds = 1.5;

  // `scheduler` must outlive the button.
  CopyButton(QString text, const char* title, QuorvelButtonStyle style, Scheduler& scheduler, QWidget* parent = nullptr);

  void setCopyText(QString text) { text_ = std::move(text); }
  bool copied() const { return copied_; }

 private:
  void copy();
  void setCopied(bool copied);

  QString text_;
  QString title_;
  Scheduler& scheduler_;
  bool copied_ = false;
  // Dropped with the button, so a reset never touches a page that is gone.
  std::vector<Scheduler::Timer> resets_;
};

}  // namespace quorvel
