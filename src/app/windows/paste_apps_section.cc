/*
 * Settings section listing the app IDs in the pasteModeApps setting, one row each with icon,
 * shortened name and Remove, and a footer with "None yet." and Add App. Remove and Add both change
 * the setting through editConfig and then call refresh(), which rebuilds the rows only when the ID
 * list differs from the one last shown. Names and icons come from the installedApps dependency, or
 * from a default InstalledApps when it is unset.
 */
#include "app/windows/paste_apps_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/design/caption.h"
#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/section_title.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/windows/app_picker.h"
#include "app/windows/config_edit.h"
#include "app/windows/installed_apps.h"
#include "app/windows/paste_mode_apps.h"

namespace quorvel {
namespace {

// Widest a name may be, in pixels, before it is cut with an ellipsis.
constexpr int kMaxNameWidth = 380;

}  // namespace

PasteAppsSection::PasteAppsSection(const SettingsDependencies& dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies) {
  setObjectName(QStringLiteral("pasteModeApps"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(new SectionTitle("Apps that get the text through the clipboard"));
  column->addWidget(new Caption(Localizer::tr("Only if an app garbles typed text.")));

  card_ = new Card;
  rows_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  card_->addWidget(rows_);

  auto* footer = new QWidget;
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 10, 16, 10);
  none_ = new Caption(Localizer::tr("None yet."));
  none_->setObjectName(QStringLiteral("noneYet"));
  footerRow->addWidget(none_);
  footerRow->addStretch();
  auto* add = new StyledButton("Add App…", kSecondaryButton);
  add->setObjectName(QStringLiteral("addApp"));
  footerRow->addWidget(add);
  card_->addWidget(footer);
  column->addWidget(card_);
  connect(add, &QAbstractButton::clicked, this, &PasteAppsSection::addApps);
  refresh();
}

void PasteAppsSection::refresh() {
  const std::vector<std::string>& ids = dependencies_.config->config().get().pasteModeApps;
  // The empty-layout check forces the first build even when the list equals the initially empty
  // shown_.
  if (ids != shown_ || rowsLayout_->count() == 0) rebuildRows(ids);
  // The caption is shown only for an empty list.
  none_->setVisible(ids.empty());
}

void PasteAppsSection::rebuildRows(const std::vector<std::string>& ids) {
  shown_ = ids;
  // Later: a row's own "Remove" click is what got here.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden at once so the old row disappears now, although it is deleted only later.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  std::vector<std::string> listed;
  for (const std::string& id : ids) {
    // A hand-edited file may repeat an ID; one row removes every copy.
    if (std::ranges::find(listed, id) != listed.end()) continue;
    listed.push_back(id);
    const InstalledApps::App app =
        dependencies_.installedApps ? dependencies_.installedApps->app(id) : InstalledApps().app(id);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("app.") + QString::fromStdString(id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(app.icon.pixmap(18, 18));
    icon->setFixedSize(18, 18);
    line->addWidget(icon);
    // A hostile entry may carry a name of any length: it is cut to what fits.
    const QString shownName = QFontMetrics(Fonts::system(13)).elidedText(app.name, Qt::ElideRight, kMaxNameWidth);
    auto* name = new ThemedLabel(shownName, Fonts::system(13), Palette::text(), false);
    name->setObjectName(QStringLiteral("name"));
    name->setMinimumWidth(0);
    // The Ignored width keeps the name from pushing the Remove button out; it takes whatever the
    // row leaves.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    auto* remove = new StyledButton("Remove", kSecondaryButton);
    remove->setObjectName(QStringLiteral("remove.") + QString::fromStdString(id));
    remove->setAccessibleName(Localizer::format("Remove %@", {app.name}));
    line->addWidget(remove);
    rowsLayout_->addWidget(row);
    // A divider follows every row, the last one too, which separates it from the footer.
    rowsLayout_->addWidget(new CardDivider(0));
    // `id` is captured by value, so the handler still has it after the row that made it is gone.
    connect(remove, &QAbstractButton::clicked, this, [this, id] {
      editConfig(*dependencies_.config, [id](QuorvelConfig& config) { PasteModeApps::remove(config, id); },
                 [this] { refresh(); });
    });
  }
}

void PasteAppsSection::addApps() {
  // Without a picker, Add App does nothing.
  if (!dependencies_.appPicker) return;
  // The QPointer turns null if the section is destroyed before the picker answers; the callback
  // then returns without touching it, and the completion checks again for the same reason.
  dependencies_.appPicker->choose(window(), [section = QPointer(this)](std::vector<std::string> chosen) {
    if (!section) return;
    editConfig(*section->dependencies_.config, [chosen](QuorvelConfig& config) { PasteModeApps::add(config, chosen); },
               [section] {
                 if (section) section->refresh();
               });
  });
}

}  // namespace quorvel
