#include "app/windows/settings_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/design/caption.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"
#include "app/windows/about_tab.h"
#include "app/windows/config_warnings_banner.h"
#include "app/windows/general_tab.h"
#include "app/windows/recording_tab.h"
#include "app/windows/tab_bar.h"
#include "app/windows/tab_page.h"

namespace quorvel {

SettingsView::SettingsView(const SettingsDependencies& dependencies, SettingsTab selection, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies) {
  setObjectName(QStringLiteral("settingsView"));
  // The height is the screen's to give: a shorter window scrolls its page.
  setFixedWidth(kWidth);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setFixedHeight(kToolbarHeight);
  auto* strip = new QHBoxLayout(toolbar);
  strip->setContentsMargins(0, 0, 0, 0);
  tabBar_ = new TabBar(selection);
  strip->addStretch();
  strip->addWidget(tabBar_, 0, Qt::AlignVCenter);
  strip->addStretch();
  layout_->addWidget(toolbar);
  connect(tabBar_, &TabBar::selectionChanged, this, &SettingsView::select);

  page_ = makePage(dependencies_, selection);
  layout_->addWidget(page_, 1);
  appearance_ = followAppearance([this] { update(); });
}

QSize SettingsView::sizeHint() const { return {kWidth, kHeight}; }

QSize SettingsView::minimumSizeHint() const { return {kWidth, kToolbarHeight}; }

SettingsTab SettingsView::selection() const { return tabBar_->selection(); }

void SettingsView::select(SettingsTab tab) {
  tabBar_->setSelection(tab);
  // Later: the click that chose the tab may come from inside the old page's event handling.
  page_->hide();
  page_->deleteLater();
  page_ = makePage(dependencies_, tab);
  layout_->addWidget(page_, 1);
}

QWidget* SettingsView::makePage(const SettingsDependencies& dependencies, SettingsTab tab) {
  QWidget* page = makeTab(dependencies, tab);
  // At the top of every tab: a change that was not saved may have been made on any of them. In
  // the page, so it lines up with the page's parts and scrolls with them on a short screen.
  auto* warnings = new ConfigWarningsBanner(dependencies);
  if (auto* scrolling = qobject_cast<TabPage*>(page)) {
    scrolling->contentLayout()->insertWidget(0, warnings);
    return page;
  }
  // A page that does not scroll gets it above, with a page's margins.
  auto* framed = new QWidget;
  framed->setObjectName(page->objectName());
  auto* layout = new QVBoxLayout(framed);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  warnings->setContentsMargins(32, 24, 32, 0);
  layout->addWidget(warnings);
  layout->addWidget(page, 1);
  return framed;
}

QWidget* SettingsView::makeTab(const SettingsDependencies& dependencies, SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return new GeneralTab(dependencies);
    case SettingsTab::recording: return new RecordingTab(dependencies);
    case SettingsTab::about: return new AboutTab(dependencies);
    case SettingsTab::diagnostics: break;
  }
  if (dependencies.diagnosticsPage) return dependencies.diagnosticsPage();
  auto* placeholder = new TabPage;
  placeholder->setObjectName(QStringLiteral("page.diagnostics"));
  placeholder->addWidget(new Caption(Localizer::tr("Diagnostics are not available in this build.")));
  return placeholder;
}

void SettingsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Palette::background().current());
  // The toolbar's separator line.
  painter.fillRect(QRect(0, kToolbarHeight - 1, width(), 1), Palette::divider().current());
}

}  // namespace quorvel
