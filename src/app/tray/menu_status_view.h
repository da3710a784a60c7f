#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quorvel {

// The status menu's first row: a filled 8-px dot in `dot` and the status line in the primary
// text colour, in the widget's font (13 px medium unless set). It is a row of words, not a command, so it is never greyed as a
// disabled item would be. Read by accessibility as one element, the title.
class MenuStatusView : public QWidget {
  Q_OBJECT

 public:
  // `title` is shown as given (no mnemonic).
  MenuStatusView(QColor dot, QString title, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QString title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kDot = 8;
  static constexpr int kSpacing = 7;
  static constexpr int kLeading = 14;
  static constexpr int kTrailing = 16;
  static constexpr int kVertical = 4;

  QColor dot_;
  QString title_;
};

}  // namespace quorvel
