#pragma once

#include <functional>
#include <QWidget>

#include <optional>

#include "app/audio/microphone_selection.h"
#include "app/support/observable.h"
#include "app/windows/settings_dependencies.h"
#include "app/windows/tab_page.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class CardRow;
class MenuPicker;
class QuorvelSwitch;
class Reveal;
class SliderValue;

// The Recording tab: the microphone, the hands-free start, live text, the minimum hold, the
// release tail, the maximum length and the open microphone, and "Restore Defaults" for these.
// It shows the store's current values whenever they change; only the user's actions write.
class RecordingTab : public TabPage {
  Q_OBJECT

 public:
  explicit RecordingTab(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

  void refresh();

 private:
  void edit(const std::function<void(QuorvelConfig&)>& change);
  CardRow* row(const char* title, const char* detail, std::optional<QString> verbatim, QWidget* trailing);

  const SettingsDependencies& dependencies_;
  MenuPicker* microphone_;      // owned by the page
  CardRow* microphoneRow_;      // owned by the page
  MenuPicker* handsFree_;       // owned by the page
  CardRow* handsFreeRow_;       // owned by the page
  QWidget* liveTextGroup_;      // owned by the page: row 3 and the divider above it
  Reveal* liveTextReveal_;      // owned by the group
  MenuPicker* liveText_;        // owned by the page
  SliderValue* minHold_;        // owned by the page
  SliderValue* tail_;           // owned by the page
  MenuPicker* maxLength_;       // owned by the page
  QuorvelSwitch* lowLatency_;   // owned by the page
  Observable<QuorvelConfig>::Subscription configChanged_;
  Observable<std::optional<MicrophoneSelection>>::Subscription microphoneChanged_;
};

}  // namespace quorvel
