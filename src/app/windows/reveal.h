#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace quorvel {

// Shows and hides a part of a page as the setting behind it changes: the part grows or shrinks
// to its height while fading, the rest of the page moving along, over a 0.35 s ease. At once
// while the desktop asks for reduced motion, or while the page is not on screen.
class Reveal : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMilliseconds = 350;

  // A child of `part`.
  explicit Reveal(QWidget& part);

  void setShown(bool shown);
  bool shown() const { return shown_; }
  QVariantAnimation* animation() const { return animation_; }

 private:
  void apply(double progress);
  void settle();

  QWidget& part_;
  QVariantAnimation* animation_;     // owned by the reveal
  QGraphicsOpacityEffect* opacity_;  // owned by the part
  bool shown_;
  int height_ = 0;
};

}  // namespace quorvel
