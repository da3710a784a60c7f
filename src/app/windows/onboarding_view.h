#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/state/app_model.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "app/windows/onboarding_dependencies.h"
#include "app/windows/onboarding_facts.h"
#include "app/windows/privacy_sheet.h"
#include "shared/quorvel_config.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class Caption;
class PermissionRow;
class StyledButton;
class ThemedLabel;
class TryItBox;

// The first-run window's content, 640 wide on `background`: how push-to-talk works, the two
// permissions with their buttons, the offer to switch keys while another dictation app listens
// to Right Super, opening at login, a box to try a dictation in and where the tray icon is;
// below, never scrolled, the terms line and "Done" (Return), which works once both permissions
// are granted. Everything shown follows the model and the settings as they change; the page's
// own state is the try-it box's text. While shown, it asks the model to read the permissions
// again every second. It asks to be as tall as its content, up to 800; given less (a low
// screen), the content scrolls above the footer, which stays in view. GUI thread only.
class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  // Room for the longest state (a conflicting app, nothing granted, the hands-free hint)
  // without scrolling: 560 × 700 left it 109 px short. The others ask for less height.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 800;
  static constexpr double kPollSeconds = 1.0;

  // `done` ends onboarding (the shell records it and closes the window); called only by "Done".
  OnboardingView(OnboardingDependencies dependencies, std::function<void()> done, QWidget* parent = nullptr);
  ~OnboardingView() override;

  // The facts the page shows now.
  OnboardingFacts facts() const;
  // The content does not fit above the footer and scrolls.
  bool scrolls() const;
  // The content's and the footer's height at the page's width, at most kHeight.
  QSize sizeHint() const override;
  // The footer, and no room for the content: a lower window scrolls it.
  QSize minimumSizeHint() const override;
  // The width is fixed, so the height asked for is the size hint's, not one of the layout's.
  bool hasHeightForWidth() const override { return false; }

  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* footer() const { return footer_; }
  StyledButton* doneButton() const { return done_; }
  TryItBox* tryItBox() const { return box_; }

  // The terms line's links, by the name each link carries, and the documents they open.
  static std::vector<std::pair<std::string, PrivacySheet::Document>> termsLinks();
  // The document on show over the page, if any.
  PrivacySheet* sheet() const { return sheet_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* header();
  QWidget* permissionCard();
  QWidget* tryItSection();
  QWidget* makeFooter();
  void refresh();
  void refreshBanner(const OnboardingFacts& facts);
  void refreshTryStatus(const OnboardingFacts& facts);
  void applyRichTexts();
  void applyScrollBarColours();
  void switchToRightOption();

  OnboardingDependencies dependencies_;
  std::function<void()> finish_;  // the `done` callback

  QScrollArea* scroll_ = nullptr;      // owned by the view
  QWidget* footer_ = nullptr;          // owned by the view
  QLabel* phrase_ = nullptr;           // owned by the content
  ThemedLabel* handsFreeHint_ = nullptr;  // owned by the content
  QWidget* bannerSlot_ = nullptr;      // owned by the content
  QWidget* banner_ = nullptr;          // owned by bannerSlot_; null without a conflict
  std::optional<std::string> bannerApp_;
  PermissionRow* microphoneRow_ = nullptr;     // owned by the content
  PermissionRow* accessibilityRow_ = nullptr;  // owned by the content
  // What the rows last showed: their controls are made again only when it changes.
  std::optional<std::pair<bool, OnboardingFacts::MicrophoneAction>> microphoneShown_;
  std::optional<bool> accessibilityShown_;
  QWidget* boxSlot_ = nullptr;         // owned by the content: where the box lies
  TryItBox* box_ = nullptr;            // owned by the content
  Caption* tryCaption_ = nullptr;      // owned by the content
  QWidget* tryWorks_ = nullptr;        // owned by the content
  QLabel* terms_ = nullptr;            // owned by the footer
  Caption* footerCaption_ = nullptr;   // owned by the footer
  StyledButton* done_ = nullptr;       // owned by the footer
  QPointer<PrivacySheet> sheet_;
  std::vector<QWidget*> tabOrder_;     // the parts of the page whose controls take Tab in this order

  Scheduler::Timer poll_;
  std::vector<Observable<bool>::Subscription> boolSubscriptions_;
  Observable<Permissions::Microphone>::Subscription microphoneChanged_;
  Observable<std::optional<std::string>>::Subscription conflictChanged_;
  Observable<AppModel::Dictation>::Subscription dictationChanged_;
  Observable<QuorvelConfig>::Subscription configChanged_;
};

}  // namespace quorvel
