#pragma once

#include <QWidget>

#include "app/support/observable.h"

namespace quorvel {

// A 1 px line in `divider` across its container, indented by `inset` on the leading side and,
// when indented at all, by 16 on the trailing side.
class CardDivider : public QWidget {
  Q_OBJECT

 public:
  explicit CardDivider(double inset = 0, QWidget* parent = nullptr);

  struct Insets {
    double leading;
    double trailing;
    friend bool operator==(const Insets&, const Insets&) = default;
  };
  static Insets insets(double inset) { return {inset, inset == 0 ? 0.0 : 16.0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double inset_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
