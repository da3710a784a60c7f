#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

#include <QPointer>
#include <QString>

#include "app/audio/microphone_selection.h"
#include "app/design/login_item_control.h"
#include "app/support/observable.h"
#include "app/windows/self_test_action.h"
#include "app/windows/tab_page.h"

namespace quorvel {

class AppModel;
class CopyButton;
class Scheduler;

// The Diagnostics page: permissions and the login item with their fixes, the engine and the last
// dictation, the engine check with the support report, and a developer section. It reads state
// and changes no setting. Each of its four blocks is made again when what it shows is
// published, the others stay as they are. GUI thread only; everything passed in must outlive
// the page.
class DiagnosticsTab : public TabPage {
  Q_OBJECT

 public:
  struct Dependencies {
    AppModel* model = nullptr;
    SelfTestAction* selfTest = nullptr;
    Scheduler* scheduler = nullptr;
    const Observable<std::optional<MicrophoneSelection>>* microphoneInUse = nullptr;
    LoginItemControl loginItem;
    // The login item's one-line status, for the developer card and the report.
    std::function<QString()> loginItemStatus;
  };

  explicit DiagnosticsTab(Dependencies dependencies, QWidget* parent = nullptr);

  // What "Copy a Report for Support" copies: the state on screen.
  QString supportReport() const;
  bool developerShown() const { return showDeveloper_; }

 private:
  enum class Block { permissions, recognition, check, developer };
  QWidget* make(Block block);
  void refresh(Block block);
  QWidget* permissionsBlock();
  QWidget* recognitionBlock();
  QWidget* checkBlock();
  QWidget* developerBlock();
  std::optional<MicrophoneSelection> microphone() const;

  Dependencies dependencies_;
  bool showDeveloper_ = false;
  QWidget* body_ = nullptr;          // the column of the blocks
  std::array<QWidget*, 4> blocks_{};  // in the column, in the order of Block
  CopyButton* report_ = nullptr;     // in the check block
  // The control that lent the keyboard focus to the next one of its block while it could not
  // take it (the check while it runs), by name, and that one: the lender takes the focus back
  // when it can, unless the focus has moved on.
  QString focusLender_;
  QPointer<QWidget> focusBorrower_;
  // Subscriptions of several value types, kept alive with the page.
  std::vector<std::shared_ptr<void>> subscriptions_;
};

}  // namespace quorvel
