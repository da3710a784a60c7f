/*
 * Turns the HUD model into a painted pill. Every model change and every resize recomputes the
 * HUDLayout from the model's four values and the fonts' real measurements, and paintEvent then
 * draws the capsule and each placed item. The breathing record dot and the transcribing spinner
 * are looping animations that only store a value and ask for a repaint; which of them runs follows
 * the shown state kind and the reduce-motion setting. pillChanged is emitted only when a
 * recomputed pill rectangle differs from the previous one.
 */
#include "app/hud/hud_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/symbols.h"
#include "app/hud/hud_model.h"
#include "app/support/appearance.h"

namespace quorvel {
namespace {

// Opaque on Linux: without a blur behind it, a translucent tint would show whatever is under
// the pill and make the text hard to read.
const DynamicColor kTint = Palette::dynamic(0xECEAE5, 0x262624);

// Takes the colour by value, so the caller's colour keeps its alpha; setAlphaF replaces any alpha
// the colour had.
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

}  // namespace

// Every HUD font is the 12-point system font. regular12 breaks out of the switch, and it and any
// value the switch does not name get the plain weight.
QFont HUDView::font(HUDLayout::Font font) {
  switch (font) {
    case HUDLayout::Font::medium12:
      return Fonts::system(12, QFont::Medium);
    case HUDLayout::Font::semibold12:
      return Fonts::system(12, QFont::DemiBold);
    case HUDLayout::Font::regular12:
      break;
  }
  return Fonts::system(12);
}

// Widths and line heights are rounded up with ceil, so the layout works in whole pixels and never
// measures a text shorter than it draws.
HUDLayout::Metrics HUDView::fontMetrics() {
  HUDLayout::Metrics metrics;
  metrics.width = [](const QString& text, HUDLayout::Font f) {
    return std::ceil(QFontMetricsF(font(f)).horizontalAdvance(text));
  };
  metrics.lineHeight = [](HUDLayout::Font f) { return std::ceil(QFontMetricsF(font(f)).height()); };
  const QFontMetricsF elapsed(font(HUDLayout::Font::medium12));
  // The digit cell is the widest of the ten digits, so the elapsed time keeps one width as it
  // ticks. For example, if '1' measures 6.2 and '0' 7.1, every digit cell is ceil(7.1) = 8.
  double digit = 0;
  for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, elapsed.horizontalAdvance(QLatin1Char(c)));
  metrics.digitWidth = std::ceil(digit);
  metrics.colonWidth = std::ceil(elapsed.horizontalAdvance(QLatin1Char(':')));
  return metrics;
}

// The metrics are measured once, here. Both animations are children of the widget, so Qt deletes
// them with it.
HUDView::HUDView(HUDModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      metrics_(fontMetrics()),
      dot_(new QVariantAnimation(this)),
      spinner_(new QVariantAnimation(this)) {
  // Lets the pixels outside the capsule stay transparent when the view is not shaped.
  setAttribute(Qt::WA_TranslucentBackground);
  // Breathes 1 → 0.45 → 1 over twice 0.7 s, for ever.
  dot_->setDuration(1400);
  // A loop count of -1 repeats the animation for as long as it runs. The key values and the sine
  // easing make the breath slow at both ends.
  dot_->setLoopCount(-1);
  dot_->setKeyValueAt(0, 1.0);
  dot_->setKeyValueAt(0.5, 0.45);
  dot_->setKeyValueAt(1, 1.0);
  dot_->setEasingCurve(QEasingCurve::InOutSine);
  connect(dot_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    dotOpacity_ = value.toDouble();
    update();
  });
  // One full turn, 0 to 360 degrees, each second.
  spinner_->setDuration(1000);
  spinner_->setLoopCount(-1);
  spinner_->setStartValue(0.0);
  spinner_->setEndValue(360.0);
  connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    spinnerAngle_ = value.toDouble();
    update();
  });

  // A generic lambda serves all four observables, whatever their value type. Each change relayouts
  // rather than only repainting, because a new state, level or time can change the pill's size.
  const auto redraw = [this](const auto&) { relayout(); };
  state_ = model_.state.subscribe(redraw);
  levels_ = model_.levels.subscribe(redraw);
  elapsed_ = model_.elapsed.subscribe(redraw);
  handsFree_ = model_.handsFree.subscribe(redraw);
  // Colours are resolved at paint time, so a dark-mode change only needs a repaint. A
  // reduce-motion change starts or stops the animations.
  flags_.push_back(Appearance::current().dark.subscribe([this](bool) { update(); }));
  flags_.push_back(Appearance::current().reduceMotion.subscribe([this](bool) { updateAnimations(); }));
  // Lays out the current model once, so the view has items before the model's first change.
  relayout();
}

HUDView::~HUDView() = default;

HUDLayout::Input HUDView::input() const {
  return {model_.state.get(), model_.levels.get(), model_.elapsed.get(), model_.handsFree.get()};
}

// The accessible name is recomputed from the same input as the layout, so the two always describe
// the same state.
void HUDView::relayout() {
  const HUDLayout::Input in = input();
  const QRectF previous = layout_.pill;
  layout_ = HUDLayout::compute(in, metrics_, QSizeF(size()));
  setAccessibleName(HUDLayout::accessibleLabel(in));
  if (shownKind_ != in.state.kind) {
    shownKind_ = in.state.kind;
    // Each new recording pill starts its dot at full strength.
    dot_->stop();
    dotOpacity_ = 1.0;
    updateAnimations();
  }
  // The repaint is requested whether or not the pill moved, since the items inside it may have
  // changed.
  if (layout_.pill != previous) Q_EMIT pillChanged(layout_.pill);
  update();
}

// The dot runs only while recording with motion allowed. The spinner runs while transcribing,
// whatever the reduce-motion setting. An animation that is already running is not started again,
// so repeated calls do not reset it to its start.
void HUDView::updateAnimations() {
  const bool animate = !Appearance::current().reduceMotion.get();
  if (shownKind_ == HUDState::Kind::recording && animate) {
    if (dot_->state() != QAbstractAnimation::Running) dot_->start();
  } else {
    dot_->stop();
    dotOpacity_ = 1.0;
  }
  if (shownKind_ == HUDState::Kind::transcribing) {
    if (spinner_->state() != QAbstractAnimation::Running) spinner_->start();
  } else {
    spinner_->stop();
  }
  update();
}

// Repaints only when the value actually changes.
void HUDView::setShaped(bool shaped) {
  if (shaped_ == shaped) return;
  shaped_ = shaped;
  update();
}

void HUDView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void HUDView::paintEvent(QPaintEvent*) {
  // A layout with no items paints nothing, so the translucent widget stays empty.
  if (layout_.items.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = Appearance::current().dark.get();
  const QColor foreground = Palette::text().resolve(dark);

  const QRectF& pill = layout_.pill;
  // A radius of half the height gives fully round ends: a 32-pixel-high pill gets a radius of 16.
  const double radius = pill.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(pill, radius, radius);
  // With a mask, the whole widget is filled and the mask cuts the shape. Without one, only the
  // capsule is filled and its anti-aliased edge blends with what is behind.
  if (shaped_) {
    painter.fillRect(rect(), kTint.resolve(dark));
  } else {
    painter.fillPath(capsule, kTint.resolve(dark));
  }
  // The 1-pixel border is inset half a pixel so the line falls on pixel centres inside the
  // capsule. Its radius shrinks by the same half pixel so it stays concentric with the fill.
  painter.setPen(QPen(withAlpha(foreground, 0.1), 1));
  painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  // Everything drawn after this is clipped to the capsule, so no item spills past the round ends.
  painter.setClipPath(capsule);

  const auto drawText = [&](const HUDLayout::Placed& placed, HUDLayout::Font f, const QColor& colour) {
    painter.setFont(font(f));
    painter.setPen(colour);
    // Plain text only, one line: engine errors and app names are shown, never interpreted.
    painter.drawText(placed.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, placed.text);
  };

  // Uses whether a detail is present at all, not hasDetailText. A present but empty detail
  // therefore still sets the title in semibold.
  const bool twoLines = model_.state.get().detail.has_value();
  for (const HUDLayout::Placed& placed : layout_.items) {
    switch (placed.item) {
      case HUDLayout::Item::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Palette::record().resolve(dark), dotOpacity_));
        painter.drawEllipse(placed.rect);
        break;
      case HUDLayout::Item::bar: {
        QPainterPath bar;
        // A radius of half the width rounds both ends of each level bar.
        bar.addRoundedRect(placed.rect, placed.rect.width() / 2, placed.rect.width() / 2);
        painter.fillPath(bar, withAlpha(foreground, 0.75));
        break;
      }
      case HUDLayout::Item::elapsed: {
        // Equal-width digits: each character centred in its own cell.
        painter.setFont(font(HUDLayout::Font::medium12));
        painter.setPen(foreground);
        // Each digit gets digitWidth and each colon gets colonWidth. For example, "1:05" with
        // digits of 8 and a colon of 4 puts its cells at x, x+8, x+12 and x+20, 28 pixels in all.
        double x = placed.rect.left();
        for (const QChar c : placed.text) {
          const double cell = c.isDigit() ? metrics_.digitWidth : metrics_.colonWidth;
          painter.drawText(QRectF(x, placed.rect.top(), cell, placed.rect.height()), Qt::AlignCenter, QString(c));
          x += cell;
        }
        break;
      }
      case HUDLayout::Item::divider:
        painter.fillRect(placed.rect, withAlpha(foreground, 0.2));
        break;
      case HUDLayout::Item::handSymbol:
        Symbols::paint(painter, u"hand.raised.fill", placed.rect, foreground);
        break;
      case HUDLayout::Item::hint:
      case HUDLayout::Item::transcribing:
        drawText(placed, HUDLayout::Font::medium12, foreground);
        break;
      case HUDLayout::Item::spinner: {
        painter.setBrush(Qt::NoBrush);
        // The ring is inset 2 pixels so the 2-pixel pen stays inside the item's rectangle.
        const QRectF ring = placed.rect.adjusted(2, 2, -2, -2);
        painter.setPen(QPen(withAlpha(foreground, 0.2), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(foreground, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, with positive angles counter-clockwise from
        // three o'clock. Negating the angle makes the quarter arc turn clockwise: at 90 degrees
        // the arc starts at -1440, six o'clock.
        painter.drawArc(ring, static_cast<int>(-spinnerAngle_ * 16), 90 * 16);
        break;
      }
      case HUDLayout::Item::symbol:
        Symbols::paint(painter, placed.text, placed.rect, foreground);
        break;
      case HUDLayout::Item::text:
        // The main text is semibold only when a detail line sits under it.
        drawText(placed, twoLines ? HUDLayout::Font::semibold12 : HUDLayout::Font::medium12, foreground);
        break;
      case HUDLayout::Item::detail:
        // The detail uses the secondary text colour and the regular weight, below the title.
        drawText(placed, HUDLayout::Font::regular12, Palette::text2().resolve(dark));
        break;
    }
  }
}

}  // namespace quorvel
