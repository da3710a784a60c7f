#pragma once

#include <functional>
#include <QWidget>

#include <string>
#include <vector>

#include "app/support/observable.h"
#include "app/windows/settings_dependencies.h"
#include "shared/quorvel_config.h"

class QVBoxLayout;

namespace quorvel {

class Caption;
class Card;

// The apps that always get their text through the clipboard: one row per stored desktop-file
// ID, with the app's name and icon and a "Remove" button, and "Add App…" below.
class PasteAppsSection : public QWidget {
  Q_OBJECT

 public:
  explicit PasteAppsSection(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

  void refresh();

 private:
  void rebuildRows(const std::vector<std::string>& ids);
  void addApps();

  const SettingsDependencies& dependencies_;
  Card* card_;                       // owned by the widget
  QWidget* rows_;                    // owned by the card
  QVBoxLayout* rowsLayout_;          // owned by rows_
  Caption* none_;                    // owned by the card
  std::vector<std::string> shown_;
};

}  // namespace quorvel
