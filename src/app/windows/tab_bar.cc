/*
 * TabBar makes one TabButton per settings tab and holds the selection and hover state that every
 * button reads when it paints. The buttons report clicks, enters and leaves back to the bar. A
 * click goes through setSelection and then emits selectionChanged only if the tab differs.
 * setSelection itself emits no signal but tells accessibility about the old and new tab. An
 * accessibility factory, installed once, presents the buttons as page tabs with a selected state
 * and the bar as a page tab list.
 */
#include "app/windows/tab_bar.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/focus_ring.h"
#include "app/support/localizer.h"
#include "app/windows/click_accessible.h"

namespace quorvel {
namespace {

// A page tab, selected while its page shows.
class TabAccessible final : public ClickAccessible {
 public:
  explicit TabAccessible(TabButton* button) : ClickAccessible(button, QAccessible::PageTab) {}
  QAccessible::State state() const override {
    QAccessible::State state = ClickAccessible::state();
    state.selectable = true;
    // Selection is read from the bar, not from the button's checked state, so it stays right even
    // just after a click toggled the check.
    state.selected = static_cast<TabButton*>(button())->isSelected();
    return state;
  }
};

// The class name is ignored; qobject_cast decides, so only TabButton and TabBar objects get these
// interfaces.
QAccessibleInterface* tabFactory(const QString&, QObject* object) {
  if (auto* button = qobject_cast<TabButton*>(object)) return new TabAccessible(button);
  if (auto* bar = qobject_cast<TabBar*>(object)) return new QAccessibleWidget(bar, QAccessible::PageTabList);
  return nullptr;
}

}  // namespace

TabButton::TabButton(SettingsTab tab, TabBar& bar) : QAbstractButton(&bar), tab_(tab), bar_(bar) {
  setText(Localizer::tr(settingsTabTitle(tab)));
  // The object name is "tab." plus the tab's raw value, one per tab.
  setObjectName(QStringLiteral("tab.") + QString::fromLatin1(rawValue(tab)));
  setCheckable(true);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Compared before setSelection, which overwrites the bar's selection.
    const bool changed = bar_.selection() != tab_;
    // Also for a click on the selected tab, which unchecked it: it stays selected.
    bar_.setSelection(tab_);
    if (changed) Q_EMIT bar_.selectionChanged(tab_);
  });
}

bool TabButton::isSelected() const { return bar_.selection() == tab_; }

QSize TabButton::sizeHint() const {
  // Measured in the selected weight so that the strip does not shift when the selection moves.
  const QFontMetrics metrics(Fonts::system(13, QFont::Medium));
  // The title plus 20 across and 10 down, e.g. a 50-pixel title gives a 70-pixel-wide button.
  return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 10};
}

void TabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool selected = bar_.selection() == tab_;
  const bool hovered = bar_.hovered() == tab_;
  // Hover comes from the bar, so at most one button draws the hover fill at a time.
  if (selected || hovered) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, (selected ? Palette::tabSelected() : Palette::surface2()).current());
  }
  // The ring needs both focus and a key-driven arrival, as recorded by focusInEvent.
  if (hasFocus() && keyboardFocus_) {
    paintFocusRing(painter, QRectF(rect()), 0, 7, Palette::text().current());
  }
  painter.setFont(Fonts::system(13, selected ? QFont::Medium : QFont::Normal));
  painter.setPen((selected ? Palette::text() : Palette::text2()).current());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void TabButton::focusInEvent(QFocusEvent* event) {
  // A window's first focus is not the user's: the ring shows only when moved there by key.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void TabButton::enterEvent(QEnterEvent* event) {
  bar_.entered(tab_);
  QAbstractButton::enterEvent(event);
}

void TabButton::leaveEvent(QEvent* event) {
  bar_.left(tab_);
  QAbstractButton::leaveEvent(event);
}

TabBar::TabBar(SettingsTab selection, QWidget* parent) : QWidget(parent), selection_(selection) {
  // The static runs the installation once per process, on the first TabBar built.
  static const bool installed = [] {
    QAccessible::installFactory(tabFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("tabBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // Buttons are placed in the order allSettingsTabs gives.
  for (const SettingsTab tab : allSettingsTabs()) {
    auto* button = new TabButton(tab, *this);
    buttons_.push_back(button);
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  // `selection_` already equals `selection` here, so this only checks the right button and raises
  // no accessibility events.
  setSelection(selection);
  appearance_ = followAppearance([this] {
    for (TabButton* button : buttons_) button->update();
  });
}

TabButton* TabBar::button(SettingsTab tab) const {
  for (TabButton* button : buttons_) {
    if (button->tab() == tab) return button;
  }
  return nullptr;
}

void TabBar::setSelection(SettingsTab tab) {
  const SettingsTab before = selection_;
  selection_ = tab;
  for (TabButton* button : buttons_) {
    // The bar, not a button group, keeps exactly one button checked, re-checking the selected one
    // after a click unchecked it.
    button->setChecked(button->tab() == tab);
    button->update();
    // Only on a real change, and only for the old and the new tab's buttons.
    if (before != tab && (button->tab() == before || button->tab() == tab)) {
      QAccessible::State selected;
      selected.selected = true;
      // The state passed marks which flag changed; screen readers then query the new value through
      // TabAccessible::state.
      QAccessibleStateChangeEvent change(button, selected);
      QAccessible::updateAccessibility(&change);
    }
  }
}

void TabBar::entered(SettingsTab tab) {
  hovered_ = tab;
  // Every button repaints, since the previously hovered one must drop its fill.
  for (TabButton* button : buttons_) button->update();
}

void TabBar::left(SettingsTab tab) {
  // Moving from A to B with B's enter first sets the hover to B, and A's later leave is then
  // ignored here.
  if (hovered_ != tab) return;
  hovered_.reset();
  for (TabButton* button : buttons_) button->update();
}

}  // namespace quorvel
