#include "app/windows/tab_page.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/windows/scroll_bar_colours.h"

namespace quorvel {

TabPage::TabPage(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("content"));
  layout_ = new QVBoxLayout(content);
  layout_->setContentsMargins(32, 24, 32, 24);
  layout_->setSpacing(20);
  // Height the window gives beyond the parts' own goes below them, not between wrapped texts.
  layout_->addStretch(1);
  setWidget(content);
  applyColours();
  appearance_ = followAppearance([this] { applyColours(); });
}

void TabPage::addWidget(QWidget* widget, Qt::Alignment alignment) {
  layout_->insertWidget(layout_->count() - 1, widget, 0, alignment);
}

void TabPage::applyColours() {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Palette::background().current());
  colours.setColor(QPalette::Base, Palette::background().current());
  setPalette(colours);
  viewport()->setPalette(colours);
  widget()->setPalette(colours);
  // A short window scrolls the page: its bar in the page's colours, not the platform's.
  applyScrollBarColours(*verticalScrollBar());
}

}  // namespace quorvel
