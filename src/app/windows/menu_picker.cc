/*
 * Implements a combo box whose choices carry integer tags and whose colours follow the app's
 * palette. setChoices and select change the items and the selection with signals blocked, so only
 * the user's picks reach listeners, and selectedTag reads the current tag back. applyColours runs
 * once at construction and again through the appearance subscription on each change.
 */
#include "app/windows/menu_picker.h"

#include <QAbstractItemView>
#include <QSignalBlocker>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {

MenuPicker::MenuPicker(const char* label, QWidget* parent) : QComboBox(parent) {
  setAccessibleName(Localizer::tr(label));
  setFont(Fonts::system(13));
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  applyColours();
  appearance_ = followAppearance([this] { applyColours(); });
}

void MenuPicker::setChoices(const std::vector<std::pair<QString, int>>& choices) {
  // The rebuild is skipped when texts and tags match item for item, which leaves the current
  // selection untouched.
  bool same = count() == static_cast<int>(choices.size());
  for (int i = 0; same && i < count(); ++i) same = itemText(i) == choices[i].first && itemData(i).toInt() == choices[i].second;
  if (same) return;
  const QSignalBlocker quiet(this);
  // The selected tag is read before clear and restored afterwards, so a choice survives a reorder.
  // If its tag is gone, nothing ends up selected.
  const int tag = selectedTag();
  clear();
  for (const auto& [text, value] : choices) addItem(text, value);
  select(tag);
}

void MenuPicker::select(int tag) {
  const QSignalBlocker quiet(this);
  // findData gives -1 for an unknown tag, and index -1 clears the selection.
  setCurrentIndex(findData(tag));
}

// Gives -1 when nothing is selected.
int MenuPicker::selectedTag() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

void MenuPicker::applyColours() {
  QPalette colours = palette();
  colours.setColor(QPalette::Button, Palette::surface().current());
  colours.setColor(QPalette::Base, Palette::surface().current());
  colours.setColor(QPalette::Window, Palette::surface().current());
  colours.setColor(QPalette::ButtonText, Palette::text().current());
  colours.setColor(QPalette::Text, Palette::text().current());
  colours.setColor(QPalette::WindowText, Palette::text().current());
  colours.setColor(QPalette::Highlight, Palette::tabSelected().current());
  colours.setColor(QPalette::HighlightedText, Palette::text().current());
  colours.setColor(QPalette::Light, Palette::lineStrong().current());
  colours.setColor(QPalette::Mid, Palette::lineStrong().current());
  colours.setColor(QPalette::Dark, Palette::lineStrong().current());
  setPalette(colours);
  // The popup's list view is a widget of its own, so it gets the same palette explicitly.
  view()->setPalette(colours);
}

}  // namespace quorvel
