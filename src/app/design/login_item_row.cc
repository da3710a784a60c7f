/*
 * Shows the login item as a switch inside a CardRow. While approval is pending, it adds a warning
 * line below with a button that opens the system settings. refresh reads the callbacks each time,
 * but rebuilds only on first use or when the pending state flips; otherwise it only sets the
 * switch. Clicking the switch calls setEnabled and then refresh, and showing the widget refreshes
 * too.
 */
#include "app/design/login_item_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/design/card_row.h"
#include "app/design/discard_later.h"
#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/quorvel_switch.h"
#include "app/design/status_glyph.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

constexpr char kTitle[] = "Open at login";
constexpr char kDetail[] = "Quorvel is in the menu bar right after you log in.";
constexpr char kPending[] = "macOS has not allowed it yet.";
constexpr char kOpenSettings[] = "Open Login Items";

}  // namespace

LoginItemRow::LoginItemRow(LoginItemControl control, QWidget* parent) : QWidget(parent), control_(std::move(control)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  refresh();
}

void LoginItemRow::refresh() {
  // A missing callback counts as false, so an empty control shows an unchecked switch and no hint.
  const bool pending = control_.awaitingApproval && control_.awaitingApproval();
  const bool enabled = control_.isEnabled && control_.isEnabled();
  // row_ is null only on the first call, so the first refresh always builds the row.
  if (!row_ || pending != pending_) {
    pending_ = pending;
    // Later: this may run inside the old switch's own click.
    for (QWidget* old : {static_cast<QWidget*>(row_), hint_}) discardLater(old);
    hint_ = nullptr;
    toggle_ = new QuorvelSwitch(kTitle);
    toggle_->setObjectName(QStringLiteral("openAtLogin"));
    // While pending, the detail line is left out and the approval hint below takes its place.
    row_ = new CardRow(kTitle, pending ? nullptr : kDetail, std::nullopt, toggle_);
    layout()->addWidget(row_);
    // The switch is read back after setEnabled, so it shows the state in effect, not the one asked
    // for.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool wanted) {
      if (control_.setEnabled) control_.setEnabled(wanted);
      refresh();
    });
    if (pending) {
      hint_ = new QWidget;
      hint_->setObjectName(QStringLiteral("approvalHint"));
      auto* line = new QHBoxLayout(hint_);
      line->setContentsMargins(16, 0, 16, 12);
      line->setSpacing(8);
      auto* glyphColumn = new QVBoxLayout;
      glyphColumn->setContentsMargins(0, 1, 0, 0);
      glyphColumn->addWidget(new StatusGlyph(StatusGlyph::Kind::warning, 14));
      glyphColumn->addStretch();
      line->addLayout(glyphColumn);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(8);
      texts->addWidget(new ThemedLabel(Localizer::tr(kPending), Fonts::system(12), Palette::warning(), true));
      auto* open = new StyledButton(kOpenSettings, {QuorvelButtonStyle::Kind::secondary, 28});
      open->setObjectName(QStringLiteral("openLoginItems"));
      connect(open, &QAbstractButton::clicked, this, [this] {
        if (control_.openSettings) control_.openSettings();
      });
      texts->addWidget(open, 0, Qt::AlignLeft);
      line->addLayout(texts, 1);
      layout()->addWidget(hint_);
    }
  }
  // Runs on every refresh, rebuild or not. setChecked does not emit clicked, so it cannot loop
  // back into setEnabled.
  toggle_->setChecked(enabled);
}

void LoginItemRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reads the item again each time the row is shown, since it may have changed in the system
  // settings meanwhile.
  refresh();
}

}  // namespace quorvel
