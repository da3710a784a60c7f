#pragma once

#include <QWidget>

#include "app/support/observable.h"
#include "app/windows/settings_dependencies.h"
#include "app/windows/settings_tab.h"

class QVBoxLayout;

namespace quorvel {

class TabBar;

// The settings window's root: 640 wide in `background`, 588 high where the screen has room
// (less, and the page scrolls, where it has not), the tab strip centred in the toolbar area at
// the top and the selected tab's page below it, made afresh on every selection.
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 588;
  static constexpr int kToolbarHeight = 52;

  SettingsView(const SettingsDependencies& dependencies, SettingsTab selection, QWidget* parent = nullptr);

  SettingsTab selection() const;
  TabBar* tabBar() const { return tabBar_; }
  QWidget* page() const { return page_; }

  void select(SettingsTab tab);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // One height for every tab, not the wrapped height of the page it opens at.
  bool hasHeightForWidth() const override { return false; }

  // The page of `tab`, the settings file's warnings at its top; the Diagnostics page comes from
  // the dependencies, or is a placeholder.
  static QWidget* makePage(const SettingsDependencies& dependencies, SettingsTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QWidget* makeTab(const SettingsDependencies& dependencies, SettingsTab tab);

  const SettingsDependencies& dependencies_;
  TabBar* tabBar_;           // owned by the view
  QVBoxLayout* layout_;      // owned by the view
  QWidget* page_ = nullptr;  // owned by the view
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
