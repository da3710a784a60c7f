/*
 * A row of checkable Segment buttons in an exclusive QButtonGroup whose ids are the segment
 * indexes. The container paints the rounded track, and each segment paints its own checked
 * surface, focus ring and label. User clicks leave through idClicked as activated. select checks a
 * button from code, which idClicked does not report.
 */
#include "app/windows/segmented_picker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

constexpr int kHeight = 26;
constexpr double kSegmentRadius = 7;

class Segment : public QAbstractButton {
 public:
  explicit Segment(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFont(Fonts::system(13));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // The width is the text's advance plus 14 px on each side. The height of 22 fits the 26 px track
  // inside its 2 px margins.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, kHeight - 4}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      QPainterPath shape;
      // A radius of 5, two less than the track's 7, matches the segment's 2 px inset.
      shape.addRoundedRect(QRectF(rect()), kSegmentRadius - 2, kSegmentRadius - 2);
      painter.fillPath(shape, Palette::surface().current());
      painter.setPen(QPen(Palette::lineStrong().current(), 1));
      painter.drawPath(shape);
    }
    if (hasFocus()) {
      QColor ring = Palette::text().current();
      ring.setAlphaF(0.4);
      painter.setPen(QPen(ring, 1, Qt::DotLine));
      // The ring is inset 2.5 px so that a 1 px pen lands on pixel centres; its radius is 3.
      painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kSegmentRadius - 4, kSegmentRadius - 4);
    }
    QFont font = this->font();
    font.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen((isChecked() ? Palette::text() : Palette::text2()).current());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
};

}  // namespace

SegmentedPicker::SegmentedPicker(const char* label, const std::vector<const char*>& segments, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  setAccessibleName(Localizer::tr(label));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);
  group_->setExclusive(true);
  int index = 0;
  for (const char* key : segments) {
    auto* segment = new Segment(Localizer::tr(key));
    // Ids count 0, 1, 2… in the order of `segments`, so the indexes in select and activated match
    // that vector.
    group_->addButton(segment, index++);
    row->addWidget(segment);
  }
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::activated);
  appearance_ = followAppearance([this] { update(); });
}

void SegmentedPicker::select(int index) {
  if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
  // Every segment is repainted, since the one that exclusivity unchecked changes its look as well.
  for (QAbstractButton* button : group_->buttons()) button->update();
}

// -1 while none is checked, as before the first select.
int SegmentedPicker::selected() const { return group_->checkedId(); }

QAbstractButton* SegmentedPicker::segment(int index) const { return group_->button(index); }

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kSegmentRadius, kSegmentRadius);
  painter.fillPath(shape, Palette::surface2().current());
}

}  // namespace quorvel
