/*
 * Builds a window-modal dialog listing the apps found in the desktop entries under dataDirs_,
 * except ownId_, and passes the ids of the selected ones to the callback. A new dialog is made at
 * each call and deletes itself when closed. The callback runs only from the accepted signal, with
 * the ids in the list's top-to-bottom order. Cancel, Escape or closing the window rejects the
 * dialog, so the callback is not called.
 */
#include "app/windows/desktop_app_picker.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/quorvel_button_style.h"
#include "app/design/styled_button.h"
#include "app/support/localizer.h"
#include "app/windows/installed_apps.h"

namespace quorvel {

void DesktopAppPicker::choose(QWidget* parent, Chosen chosen) {
  // A child of `parent`: it goes with that window, and its answer with it.
  auto* dialog = new QDialog(parent);
  // Deleting on close takes the list, the buttons and the connection holding `chosen` with it, so
  // repeated calls leave nothing behind.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("appPicker"));
  dialog->setWindowTitle(Localizer::tr("Choose Apps"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->resize(420, 480);
  QPalette colours = dialog->palette();
  colours.setColor(QPalette::Window, Palette::background().current());
  colours.setColor(QPalette::Base, Palette::surface().current());
  colours.setColor(QPalette::Text, Palette::text().current());
  colours.setColor(QPalette::Highlight, Palette::tabSelected().current());
  colours.setColor(QPalette::HighlightedText, Palette::text().current());
  dialog->setPalette(colours);

  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("apps"));
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setIconSize(QSize(18, 18));
  list->setFont(Fonts::system(13));
  list->setUniformItemSizes(true);
  // The scan runs at every call rather than once, which is why apps installed while Quorvel runs
  // appear.
  const InstalledApps installed(DesktopEntryIndex::scan(dataDirs_));
  for (const InstalledApps::App& app : installed.choosable(ownId_)) {
    auto* item = new QListWidgetItem(app.icon, app.name, list);
    // The id is kept in UserRole; the accepted handler reads it back from there, since the shown
    // name need not be unique.
    item->setData(Qt::UserRole, QString::fromStdString(app.id));
    item->setToolTip(QString::fromStdString(app.id));
  }
  column->addWidget(list, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new StyledButton("Cancel", {QuorvelButtonStyle::Kind::secondary, 28});
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* add = new StyledButton("Add", {QuorvelButtonStyle::Kind::primary, 28});
  add->setObjectName(QStringLiteral("add"));
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  column->addLayout(buttons);
  QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
  QObject::connect(add, &QAbstractButton::clicked, dialog, &QDialog::accept);
  // A double-click accepts with the whole current selection, which includes the item just
  // double-clicked.
  QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);

  // `list` is captured as a raw pointer: it is a child of the dialog, and the dialog is the
  // connection's context, so the two go together.
  QObject::connect(dialog, &QDialog::accepted, dialog, [list, chosen = std::move(chosen)] {
    std::vector<std::string> ids;
    // In the list's order: the selection's own order is the order of clicking, which is not what
    // the user sees.
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->isSelected()) ids.push_back(list->item(row)->data(Qt::UserRole).toString().toStdString());
    }
    chosen(std::move(ids));
  });
  // open() returns at once, so choose() never waits for the answer; the result arrives later
  // through `chosen`.
  dialog->open();
}

}  // namespace quorvel
