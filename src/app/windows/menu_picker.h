#pragma once

#include <QComboBox>

#include "app/support/observable.h"

namespace quorvel {

// A menu-style picker in the app's colours, as wide as its longest choice. Each choice carries
// an integer tag; `activated` reports the user's choices only. The label (a key) is not drawn,
// the row names the picker, but it stays the accessible name.
class MenuPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit MenuPicker(const char* label, QWidget* parent = nullptr);

  // Replaces the choices (texts as given) without reporting anything, when they differ.
  void setChoices(const std::vector<std::pair<QString, int>>& choices);
  // Selects the choice tagged `tag` without reporting it; none selected when there is none.
  void select(int tag);
  int selectedTag() const;

 private:
  void applyColours();

  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
