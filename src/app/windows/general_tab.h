#pragma once

#include <functional>
#include <vector>

#include "app/support/observable.h"
#include "app/windows/settings_dependencies.h"
#include "app/windows/tab_page.h"
#include "shared/quorvel_config.h"

class QVBoxLayout;

namespace quorvel {

class CardRow;
class LoginItemRow;
class MenuPicker;
class PasteAppsSection;
class QuorvelSwitch;
class Reveal;
class SegmentedPicker;
class ThemedLabel;

// The General tab: the dictation key with its conflict note, opening
// at login, sounds, the recording indicator, the space between dictations, the text input and
// the paste-mode apps. It shows the store's current values whenever they change; only the
// user's actions write.
class GeneralTab : public TabPage {
  Q_OBJECT

 public:
  explicit GeneralTab(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

  void refresh();

 private:
  void edit(const std::function<void(QuorvelConfig&)>& change);
  QuorvelSwitch* addSwitch(QVBoxLayout* card, const char* key, const char* title, const char* detail,
                           bool QuorvelConfig::*field);

  const SettingsDependencies& dependencies_;
  MenuPicker* hotkey_;             // owned by the page
  QWidget* conflict_;              // owned by the page
  ThemedLabel* conflictText_;      // owned by conflict_
  LoginItemRow* loginItem_;        // owned by the page
  std::vector<std::pair<QuorvelSwitch*, bool QuorvelConfig::*>> switches_;
  SegmentedPicker* insertMode_;    // owned by the page
  CardRow* insertModeRow_;         // owned by the page
  PasteAppsSection* pasteApps_;    // owned by the page
  Reveal* pasteAppsReveal_;        // owned by the section
  Observable<QuorvelConfig>::Subscription configChanged_;
  Observable<std::optional<std::string>>::Subscription conflictChanged_;
};

}  // namespace quorvel
