/*
 * Draws the localised menu-bar hint as wrapping rich text, with the idle glyph set inline as an
 * image. rebuild() paints the glyph and registers it with the document under a fixed URL. It then
 * splits the translated sentence at its %@ marker, sets HTML around the image and keeps the plain
 * sentence for accessibility. It runs once at construction and again on every appearance change.
 * Size hints and painting all lay out the one shared document at the widget's width, or at 488
 * before the widget has one.
 */
#include "app/windows/tray_hint.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QUrl>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

// %@ marks the glyph's place; a translation without it puts the glyph after the whole sentence.
constexpr char kKey[] = "Quorvel lives in the menu bar — the %@ icon at the top right. If you do not see it, open Quorvel again.";
constexpr int kGlyph = 18;
// Drawn at twice the pixels, so it stays sharp on a 2× screen or in a 2× capture.
constexpr qreal kGlyphScale = 2.0;
// The img tag's src names this resource, so the document draws the image added under it.
const QUrl kGlyphUrl(QStringLiteral("quorvel-glyph:idle"));

}  // namespace

TrayHint::TrayHint(Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(std::move(glyph)) {
  setObjectName(QStringLiteral("trayHint"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // No margin, so the document's height is the text's own height.
  document_.setDocumentMargin(0);
  document_.setDefaultFont(Fonts::system(12));
  rebuild();
  appearance_ = followAppearance([this] {
    rebuild();
    update();
  });
}

void TrayHint::rebuild() {
  const QColor colour = Palette::text2().current();
  QImage image = glyph_ ? glyph_(colour, kGlyphScale) : QImage();
  // No painter or a null image gives a transparent 18 × 18 square, so the sentence keeps the
  // glyph's gap.
  if (image.isNull()) {
    image = QImage(QSize(kGlyph, kGlyph) * kGlyphScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kGlyphScale);
    image.fill(Qt::transparent);
  }
  document_.addResource(QTextDocument::ImageResource, kGlyphUrl, image);

  const QString sentence = Localizer::tr(kKey);
  const qsizetype at = sentence.indexOf(QLatin1String("%@"));
  const QString before = at < 0 ? sentence : sentence.left(at);
  const QString after = at < 0 ? QString() : sentence.mid(at + 2);
  plain_ = before + QStringLiteral("Quorvel") + after;
  // The glyph sits on the text's baseline like a letter; its bars reach from there to the top.
  const QString html = QStringLiteral("<span style=\"color:%1\">%2<img src=\"%3\" width=\"%4\" height=\"%4\" "
                                      "alt=\"Quorvel\" style=\"vertical-align:middle\">%5</span>")
                           .arg(colour.name(), before.toHtmlEscaped(), kGlyphUrl.toString(), QString::number(kGlyph),
                                after.toHtmlEscaped());
  document_.setHtml(html);
  document_.setTextWidth(width() > 0 ? width() : 488);
  setAccessibleName(plain_);
  updateGeometry();
}

int TrayHint::heightForWidth(int width) const {
  document_.setTextWidth(width);
  return qCeil(document_.size().height());
}

QSize TrayHint::sizeHint() const {
  const int w = width() > 0 ? width() : 488;
  return {w, heightForWidth(w)};
}

QSize TrayHint::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 488)}; }

void TrayHint::resizeEvent(QResizeEvent* event) {
  document_.setTextWidth(width());
  QWidget::resizeEvent(event);
}

void TrayHint::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A layout's heightForWidth call may have left the document at another width, so painting lays
  // it out again at the real one.
  document_.setTextWidth(width());
  document_.drawContents(&painter);
}

}  // namespace quorvel
