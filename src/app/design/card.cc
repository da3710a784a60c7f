#include "app/design/card.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"

namespace quorvel {
namespace {

QPainterPath cardShape(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The border, a sibling of the content on top of it, so that a full-width divider does not
// cover the card's edge.
class CardBorder : public QWidget {
 public:
  explicit CardBorder(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::line().current(), 1));
    painter.setBrush(Qt::NoBrush);
    // Inside the edge: the 1 px line's centre sits half a pixel in.
    painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Card::kRadius - 0.5));
  }
};

}  // namespace

Card::Card(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  border_ = new CardBorder(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  appearance_ = followAppearance([this] {
    update();
    border_->update();
  });
}

void Card::addWidget(QWidget* widget) { layout_->addWidget(widget); }

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(cardShape(QRectF(rect()), kRadius), Palette::surface().current());
}

void Card::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  border_->setGeometry(rect());
  border_->raise();
}

void Card::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->added() && border_) border_->raise();
}

}  // namespace quorvel
