#pragma once

#include <QWidget>

#include <optional>

namespace quorvel {

class ThemedLabel;

// One row of a card: the title (a key, 13 px `text`) over an optional looked-up `detail` and an
// optional `detailVerbatim` shown as given (both 12 px `text3`, wrapping, in that order), then
// flexible space of at least 8 and the trailing widget. Padded 16 left and right, 11 top and
// bottom.
class CardRow : public QWidget {
  Q_OBJECT

 public:
  CardRow(const char* title, const char* detail, std::optional<QString> detailVerbatim, QWidget* trailing,
          QWidget* parent = nullptr);

  // Null when the row has none.
  ThemedLabel* detailLabel() const { return detail_; }
  ThemedLabel* verbatimLabel() const { return verbatim_; }

 private:
  ThemedLabel* detail_ = nullptr;    // owned by the widget
  ThemedLabel* verbatim_ = nullptr;  // owned by the widget
};

}  // namespace quorvel
