#pragma once

#include <QWidget>

#include "app/design/dynamic_color.h"
#include "app/support/observable.h"

namespace quorvel {

// A filled circle in the kind's colour with a white check mark (ok) or exclamation mark
// (warning, error). Decorative: the text next to it says the same, so it stays out of the
// accessibility tree.
class StatusGlyph : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { ok, warning, error };

  StatusGlyph(Kind kind, double size, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  static const DynamicColor& colour(Kind kind);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  double size_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
