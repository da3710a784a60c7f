#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/support/observable.h"
#include "app/windows/settings_tab.h"

namespace quorvel {

class TabBar;

// One tab of the strip: its title, filled with `tabSelected` when selected and with `surface2`
// while hovered and not selected. Checked while selected; for accessibility a page tab of the
// strip's page tab list, selected while selected, whose action is a click.
class TabButton : public QAbstractButton {
  Q_OBJECT

 public:
  TabButton(SettingsTab tab, TabBar& bar);

  SettingsTab tab() const { return tab_; }
  bool isSelected() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  SettingsTab tab_;
  TabBar& bar_;
  bool keyboardFocus_ = false;
};

// The tab strip of the settings window's toolbar, one button per tab, 2 apart.
class TabBar : public QWidget {
  Q_OBJECT

 public:
  explicit TabBar(SettingsTab selection, QWidget* parent = nullptr);

  SettingsTab selection() const { return selection_; }
  std::optional<SettingsTab> hovered() const { return hovered_; }
  TabButton* button(SettingsTab tab) const;

  void setSelection(SettingsTab tab);
  // From the buttons' own enter and leave events: leaving clears the hover only while it still
  // names that tab, so the order of the two events between neighbours does not matter.
  void entered(SettingsTab tab);
  void left(SettingsTab tab);

 Q_SIGNALS:
  // A click on the tab already selected changes nothing.
  void selectionChanged(SettingsTab tab);

 private:
  SettingsTab selection_;
  std::optional<SettingsTab> hovered_;
  std::vector<TabButton*> buttons_;  // owned by the widget
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
