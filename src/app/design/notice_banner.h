#pragma once

#include <QWidget>

#include "app/design/status_glyph.h"
#include "app/support/observable.h"

namespace quorvel {

// A framed notice: the kind's glyph (16) and, beside it, the text as given (13 px, wrapping)
// over an optional action widget. Filled with `surface`, bordered in the kind's colour at 50 %.
class NoticeBanner : public QWidget {
  Q_OBJECT

 public:
  NoticeBanner(StatusGlyph::Kind kind, const QString& text, QWidget* action = nullptr, QWidget* parent = nullptr);

  StatusGlyph::Kind kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StatusGlyph::Kind kind_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
