/*
 * Shows or hides a widget by driving its maximum height and an opacity effect from one eased
 * animation that runs from 0 to 1. setShown records the target, then either settles at once or
 * runs the animation forward to show or backward to hide. Each animation step goes through apply,
 * and the finished signal leads to settle, which turns the effect off, lifts the height cap and
 * sets the final visibility from shown_.
 */
#include "app/windows/reveal.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

#include "app/support/appearance.h"

namespace quorvel {

Reveal::Reveal(QWidget& part)
    : QObject(&part),
      part_(part),
      animation_(new QVariantAnimation(this)),
      opacity_(new QGraphicsOpacityEffect(&part)),
      shown_(!part.isHidden()) {
  setObjectName(QStringLiteral("reveal"));
  animation_->setObjectName(QStringLiteral("reveal"));
  animation_->setDuration(kMilliseconds);
  animation_->setEasingCurve(QEasingCurve::InOutQuad);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  // The effect stays off until an animation runs, so a settled part is painted without it.
  opacity_->setEnabled(false);
  part_.setGraphicsEffect(opacity_);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { apply(value.toDouble()); });
  connect(animation_, &QAbstractAnimation::finished, this, &Reveal::settle);
}

void Reveal::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  const QWidget* window = part_.window();
  // With reduced motion, or no visible window, settle applies shown_ directly and nothing
  // animates.
  if (Appearance::current().reduceMotion.get() || window == nullptr || !window->isVisible()) {
    animation_->stop();
    settle();
    return;
  }
  const bool running = animation_->state() == QAbstractAnimation::Running;
  // A change back while it moves turns it around from where it is.
  const int at = running ? animation_->currentTime() : 0;
  animation_->stop();
  // Only a fresh start measures the part: the cap is lifted first so that sizeHint reports the
  // full height. A reversal keeps the height measured before and goes on at that scale.
  if (!running) {
    part_.setMaximumHeight(QWIDGETSIZE_MAX);
    height_ = part_.sizeHint().height();
  }
  animation_->setDirection(shown ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  opacity_->setEnabled(true);
  // The part is shown even when hiding, so the shrink can be seen; settle hides it at the end.
  part_.show();
  animation_->start();
  // A fresh hide starts at the end time, so the backward run takes the value from 1 down to 0.
  animation_->setCurrentTime(running ? at : (shown ? 0 : kMilliseconds));
}

void Reveal::apply(double progress) {
  // With height_ 120 and progress 0.5, the cap is 60 and the opacity is 0.5.
  part_.setMaximumHeight(static_cast<int>(std::lround(progress * height_)));
  opacity_->setOpacity(progress);
}

void Reveal::settle() {
  opacity_->setEnabled(false);
  part_.setMaximumHeight(QWIDGETSIZE_MAX);
  part_.setVisible(shown_);
}

}  // namespace quorvel
