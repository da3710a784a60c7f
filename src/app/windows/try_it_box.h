#pragma once

#include <QString>
#include <QWidget>

#include "app/support/observable.h"

class QLabel;
class QPlainTextEdit;

namespace quorvel {

// The box of the onboarding page in which a new user makes a first dictation: a plain
// multi-line editor (14 px) on a radius-10 `surface` fill, 84 high, with its placeholder while
// the text is exactly empty, a 1 px border (`ink` while focused, `lineStrong` otherwise) and a
// 3 px focus ring 3 beyond the box. The widget is 3 larger than the box on every side to hold
// the ring. While disabled it is dimmed to 45 % and takes neither focus nor input. The text
// lives in the box; it knows nothing about dictation.
class TryItBox : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBoxHeight = 84;
  static constexpr int kRing = 3;

  explicit TryItBox(QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  // Whether the box accepts input; the widget's own enabled state follows it.
  void setInputEnabled(bool enabled);
  bool focused() const;

  QPlainTextEdit* editor() const { return editor_; }
  QLabel* placeholder() const { return placeholder_; }

 Q_SIGNALS:
  void textChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColours();

  QPlainTextEdit* editor_;  // owned by the widget
  QLabel* placeholder_;     // owned by the widget
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
