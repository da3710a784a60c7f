/*
 * Lays out one numbered help step. StepNumber paints the number centred in a filled 22-pixel
 * circle and repaints on every appearance change. StepRow places that circle, aligned to the top,
 * beside the wrapping text, which takes all the remaining width. The whole row is named "N. text"
 * for accessibility.
 */
#include "app/windows/step_row.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/themed_label.h"

namespace quorvel {
namespace {

constexpr int kCircle = 22;

// The step number centred in its 22 × 22 circle.
class StepNumber : public QWidget {
 public:
  explicit StepNumber(int number, QWidget* parent) : QWidget(parent), number_(QString::number(number)) {
    setFixedSize(kCircle, kCircle);
    appearance_ = followAppearance([this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Colours are read at paint time, so the update() on an appearance change is enough to
    // recolour the circle and the digit.
    painter.setBrush(Palette::surface2().current());
    painter.drawEllipse(QRectF(0, 0, kCircle, kCircle));
    painter.setFont(Fonts::system(12, QFont::DemiBold));
    painter.setPen(Palette::text2().current());
    painter.drawText(QRectF(0, 0, kCircle, kCircle), Qt::AlignCenter, number_);
  }

 private:
  QString number_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace

StepRow::StepRow(int number, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(12);
  auto* label = new ThemedLabel(text, Fonts::system(13), Palette::text(), /*wraps=*/true);
  // The circle sits on the text's first line.
  layout->addWidget(new StepNumber(number, this), 0, Qt::AlignTop);
  layout->addWidget(label, 1);
  // For step 2 with the text "Open the panel", the name is "2. Open the panel".
  setAccessibleName(QString::number(number) + QStringLiteral(". ") + text);
}

}  // namespace quorvel
