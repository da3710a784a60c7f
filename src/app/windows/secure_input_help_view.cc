/*
 * A dialog whose whole body is rebuilt whenever the monitor's blocker or the model's last
 * transcript changes. rebuild lays out the blocker's steps, or a success banner, then the buttons:
 * "Close" and "Copy Text" when a transcript exists, otherwise a single "Close". Copy Text calls
 * copyText_, sets copied_ and rebuilds so the button relabels itself, and a new transcript clears
 * copied_ again. keyPressEvent routes Return and Escape to whichever buttons the last rebuild
 * made.
 */
#include "app/windows/secure_input_help_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/caption.h"
#include "app/design/follow_appearance.h"
#include "app/design/fonts.h"
#include "app/design/notice_banner.h"
#include "app/design/palette.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/app_model.h"
#include "app/support/localizer.h"
#include "app/windows/accessible_heading.h"
#include "app/windows/step_row.h"

namespace quorvel {

SecureInputHelpView::SecureInputHelpView(SecureInputMonitor& monitor, AppModel& model,
                                         std::function<void(const QString&)> copyText, std::function<void()> close,
                                         QWidget* parent)
    : QDialog(parent), monitor_(monitor), model_(model), copyText_(std::move(copyText)), close_(std::move(close)) {
  setObjectName(QStringLiteral("secureInputHelp"));
  setWindowTitle(monitor_.copy().localize("Why Quorvel isn't typing"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  blocker_ = monitor_.subscribe([this](const SecureInputMonitor::Blocker&) { rebuild(); });
  transcript_ = model_.lastTranscript().subscribe([this](const std::optional<std::string>&) {
    copied_ = false;
    rebuild();
  });
  // An appearance change only needs a repaint, because paintEvent reads the current background
  // each time.
  appearance_ = followAppearance([this] { update(); });
  rebuild();
}

void SecureInputHelpView::rebuild() {
  if (body_ != nullptr) {
    // Gone from view at once; deleted later, as this may run inside one of its buttons' clicks.
    layout_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout_->addWidget(body_);
  const auto& copy = monitor_.copy();
  const auto& blocker = monitor_.blocker();
  const auto& transcript = model_.lastTranscript().get();
  // A snapshot taken at each rebuild, so Copy Text copies the text that is on screen.
  shownTranscript_ = transcript ? std::optional(QString::fromStdString(*transcript)) : std::nullopt;

  auto* outer = new QVBoxLayout(body_);
  outer->setContentsMargins(32, 14, 32, 24);
  outer->setSpacing(0);
  auto* content = new QVBoxLayout;
  content->setSpacing(18);
  outer->addLayout(content);

  auto* title = new ThemedLabel(QString(), Fonts::system(24, QFont::DemiBold), Palette::text(), false);
  title->setObjectName(QStringLiteral("help.title"));
  showAsHeading(*title, copy.localize("Why Quorvel isn't typing"));
  content->addWidget(title);
  // No blocker means typing works: a banner, plus a copy caption only when there is text to copy.
  if (!blocker) {
    auto* banner = new NoticeBanner(StatusGlyph::Kind::ok, copy.localize("Done: typing works again."));
    banner->setObjectName(QStringLiteral("help.released"));
    content->addWidget(banner);
    if (shownTranscript_) {
      auto* caption = new Caption(Localizer::tr("Copy the dictated text and paste it where it should go."));
      caption->setObjectName(QStringLiteral("help.copyCaption"));
      content->addWidget(caption);
    }
  } else {
    auto* why = new ThemedLabel(copy.helpWhy(blocker), Fonts::system(14), Palette::text2(), true);
    why->setObjectName(QStringLiteral("help.why"));
    content->addWidget(why);
    auto* card = new Card;
    card->setObjectName(QStringLiteral("help.steps"));
    const QStringList steps = copy.helpSteps(blocker);
    for (int i = 0; i < steps.size(); ++i) {
      // Dividers go between steps only, and steps are numbered from 1.
      if (i > 0) card->addWidget(new CardDivider(50));
      card->addWidget(new StepRow(i + 1, steps[i]));
    }
    content->addWidget(card);
    content->addWidget(new Caption(copy.localize("This window updates by itself when typing works again.")));
  }
  outer->addSpacing(24);
  outer->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  if (shownTranscript_) {
    cancelButton_ = new StyledButton("Close", {QuorvelButtonStyle::Kind::secondary, 32});
    cancelButton_->setObjectName(QStringLiteral("help.close"));
    defaultButton_ = new StyledButton(copied_ ? "Copied" : "Copy Text", {QuorvelButtonStyle::Kind::primary, 32});
    defaultButton_->setObjectName(QStringLiteral("help.copy"));
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { close_(); });
    // This click rebuilds the body, which is why the old body is deleted later rather than at
    // once.
    connect(defaultButton_, &QAbstractButton::clicked, this, [this] {
      if (shownTranscript_) copyText_(*shownTranscript_);
      copied_ = true;
      rebuild();
    });
    buttons->addWidget(cancelButton_);
    buttons->addWidget(defaultButton_);
  } else {
    // Cleared so that keyPressEvent knows Escape has no button to press.
    cancelButton_ = nullptr;
    defaultButton_ = new StyledButton("Close", {QuorvelButtonStyle::Kind::primary, 32});
    defaultButton_->setObjectName(QStringLiteral("help.close"));
    connect(defaultButton_, &QAbstractButton::clicked, this, [this] { close_(); });
    buttons->addWidget(defaultButton_);
  }
  outer->addLayout(buttons);
  // The default button is also where the keyboard starts.
  defaultButton_->setFocus(Qt::OtherFocusReason);
  // The designed size holds every text we ship; a longer one (a long app name, say) makes the
  // window taller rather than cut the instructions off.
  body_->ensurePolished();  // the texts' final fonts, before they are measured
  outer->invalidate();
  // The height never drops below the designed 380; content needing 420 at width 500 gives a 500 ×
  // 420 window.
  setFixedSize(width, std::max(height, outer->totalHeightForWidth(width)));
  body_->show();
}

void SecureInputHelpView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a bare Return or the keypad Enter is handled here; with other modifiers the key goes
      // on to QDialog.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // Return presses the button the keyboard is on, as its ring shows; the default otherwise.
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        (focused != nullptr && body_->isAncestorOf(focused) ? focused : defaultButton_)->click();
        return;
      }
      break;
    case Qt::Key_Escape:
      // Escape is the cancel shortcut only while "Close" stands beside "Copy Text".
      if (cancelButton_ != nullptr) cancelButton_->click();
      // Escape is consumed even when there is no cancel button, so QDialog's own Escape handling,
      // which would reject the dialog, never runs.
      return;
    default: break;
  }
  QDialog::keyPressEvent(event);
}

void SecureInputHelpView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Moved into its window's frame, the view lost the focus it gave its default button.
  defaultButton_->setFocus(Qt::OtherFocusReason);
}

void SecureInputHelpView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Palette::background().current());
}

}  // namespace quorvel
