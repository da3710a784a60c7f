#pragma once

#include <QPointer>
#include <QWidget>

#include "app/support/observable.h"
#include "app/windows/privacy_sheet.h"
#include "app/windows/settings_dependencies.h"
#include "shared/engine_info.h"

namespace quorvel {

class ThemedLabel;

// The About tab: the app's icon, name and version, what it does, and the privacy statement,
// the terms of use and the libraries' notices.
class AboutTab : public QWidget {
  Q_OBJECT

 public:
  explicit AboutTab(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

  // The sheet on show, if any.
  PrivacySheet* sheet() const { return sheet_; }

 private:
  void showDescription();
  void showSheet(PrivacySheet::Document document);

  const SettingsDependencies& dependencies_;
  QPointer<PrivacySheet> sheet_;
  ThemedLabel* description_ = nullptr;  // owned by the tab
  Observable<std::optional<EngineInfo>>::Subscription engineInfoChanged_;
};

}  // namespace quorvel
