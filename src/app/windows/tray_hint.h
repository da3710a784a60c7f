#pragma once

#include <functional>

#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include "app/support/observable.h"

class QColor;

namespace quorvel {

// Where the app's icon lives: the localised sentence around the status item's idle glyph,
// drawn inline at 18 × 18 in the sentence's colour (the glyph is a template image), 12 px in
// `text2`, wrapping. Accessibility reads the sentence with "Quorvel" in the glyph's place.
class TrayHint : public QWidget {
  Q_OBJECT

 public:
  // Draws the idle glyph in `foreground` at `scale` device pixels per pixel; none draws a blank.
  using Glyph = std::function<QImage(const QColor& foreground, qreal scale)>;

  explicit TrayHint(Glyph glyph, QWidget* parent = nullptr);

  // The sentence as read aloud.
  QString plainText() const { return plain_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  Glyph glyph_;
  QString plain_;
  mutable QTextDocument document_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
