/*
 * Builds the try-it box from three parts: a frameless plain-text editor in a layout, a label laid
 * over it as the placeholder, and a rounded box the widget paints itself, with kRing of room
 * outside it on every side for the focus ring. The editor's textChanged shows the label only while
 * the document is empty, then re-emits as the box's own signal. applyColours sets the editor's and
 * label's palettes at construction, on each appearance change and on enable changes. The event
 * filter repaints when the editor's focus changes, since border and ring follow it.
 */
#include "app/windows/try_it_box.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

constexpr double kRadius = 10;
constexpr double kRingRadius = 13;
constexpr int kInset = 8;
// The text's first character stands where the placeholder's does: 8 plus the 5 a platform
// editor keeps before its lines.
constexpr int kTextInset = 13;
constexpr double kDisabledOpacity = 0.45;

}  // namespace

TryItBox::TryItBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tryItBox"));
  setAccessibleName(Localizer::tr("Try it"));
  // 84 for the box plus 3 above and 3 below for the ring: 90 in all.
  setFixedHeight(kBoxHeight + 2 * kRing);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* layout = new QVBoxLayout(this);
  // 3 + 13 = 16 in from the widget's sides and 3 + 8 = 11 from its top and bottom.
  layout->setContentsMargins(kRing + kTextInset, kRing + kInset, kRing + kTextInset, kRing + kInset);
  editor_ = new QPlainTextEdit;
  editor_->setObjectName(QStringLiteral("tryItEditor"));
  editor_->setAccessibleName(Localizer::tr("Try it"));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->setFont(Fonts::system(14));
  editor_->setTabChangesFocus(true);
  // No margin of the document's own: the box's 8 are the text's inset.
  editor_->document()->setDocumentMargin(0);
  // With the editor and its viewport transparent, the surface fill painted by the box shows behind
  // the text.
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setAutoFillBackground(false);
  editor_->installEventFilter(this);
  layout->addWidget(editor_);

  // A child of the box, not of the layout: it is placed by hand and lies over the editor.
  placeholder_ = new QLabel(Localizer::tr("For example: “Testing, one, two, three”"), this);
  placeholder_->setObjectName(QStringLiteral("tryItPlaceholder"));
  placeholder_->setTextFormat(Qt::PlainText);
  placeholder_->setFont(Fonts::system(14));
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // 13 from the box's left edge and 8 from its top, as the text's first line starts.
  placeholder_->move(kRing + kTextInset, kRing + kInset);
  placeholder_->adjustSize();

  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // Only an exactly empty text shows it: a single space hides it.
    placeholder_->setVisible(editor_->document()->isEmpty());
    Q_EMIT textChanged();
  });

  applyColours();
  appearance_ = followAppearance([this] {
    applyColours();
    update();
  });
}

QString TryItBox::text() const { return editor_->toPlainText(); }

void TryItBox::setText(const QString& text) { editor_->setPlainText(text); }

void TryItBox::setInputEnabled(bool enabled) {
  setEnabled(enabled);
  editor_->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  if (enabled) {
    // These checks keep repeated calls from building a new effect each time.
    if (graphicsEffect() != nullptr) setGraphicsEffect(nullptr);
  } else if (graphicsEffect() == nullptr) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(kDisabledOpacity);
    setGraphicsEffect(dim);
  }
}

bool TryItBox::focused() const { return editor_->hasFocus(); }

bool TryItBox::eventFilter(QObject* watched, QEvent* event) {
  // Border and ring depend on the editor's focus, so each focus change repaints the box; the base
  // call still lets the event through.
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void TryItBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) applyColours();
  QWidget::changeEvent(event);
}

void TryItBox::applyColours() {
  // The editor draws its text in `text` on no background of its own; the box paints the fill.
  QPalette colours = editor_->palette();
  // All three groups get the same colours; a disabled box looks dim through its opacity effect,
  // not through its palette.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Text, Palette::text().current());
    colours.setColor(group, QPalette::Base, Qt::transparent);
    colours.setColor(group, QPalette::Window, Qt::transparent);
    colours.setColor(group, QPalette::Highlight, Palette::ink().current());
    colours.setColor(group, QPalette::HighlightedText, Palette::onInk().current());
  }
  editor_->setPalette(colours);
  editor_->viewport()->setPalette(colours);
  QPalette hint = placeholder_->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    hint.setColor(group, QPalette::WindowText, Palette::text3().current());
  }
  placeholder_->setPalette(hint);
}

void TryItBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box sits kRing in from each edge: a 300 × 90 widget gives a 294 × 84 box at (3, 3).
  const QRectF box = QRectF(rect()).adjusted(kRing, kRing, -kRing, -kRing);
  QPainterPath fill;
  fill.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(fill, Palette::surface().current());

  const bool focus = focused();
  // Strokes inside their edges: the pen runs half its width in from each rectangle.
  painter.setPen(QPen(focus ? Palette::ink().current() : Palette::lineStrong().current(), 1));
  painter.setBrush(Qt::NoBrush);
  // A 1 px pen centred on an edge inset by 0.5 lands wholly inside the box, and the radius shrinks
  // by the same 0.5 to follow the fill's curve.
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
  if (focus) {
    QColor ring = Palette::ink().current();
    ring.setAlphaF(0.08);
    painter.setPen(QPen(ring, kRing));
    const double half = kRing / 2.0;
    // The 3 px pen is centred 1.5 in, so it covers from the widget's edge to the box's edge; a
    // centre radius of 13 − 1.5 gives an outer curve of 13 and an inner one of 10, the box's own.
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRingRadius - half, kRingRadius - half);
  }
}

}  // namespace quorvel
