/*
 * Builds the General settings page: one card of rows (dictation key, key-conflict note, opening at
 * login, three switches, text input mode), followed by the paste-apps section. Every control
 * writes only through edit, which passes a change on to editConfig for the config store. refresh
 * reads the store and the model's conflicting app and pushes those values into every control. It
 * runs once at the end of construction and again through the two subscriptions whenever either
 * value changes.
 */
#include "app/windows/general_tab.h"

#include <utility>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/design/caption.h"
#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/card_row.h"
#include "app/design/fonts.h"
#include "app/design/hotkey_names.h"
#include "app/design/login_item_row.h"
#include "app/design/palette.h"
#include "app/design/quorvel_switch.h"
#include "app/design/status_glyph.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/windows/config_edit.h"
#include "app/windows/menu_picker.h"
#include "app/windows/paste_apps_section.h"
#include "app/windows/reveal.h"
#include "app/windows/segmented_picker.h"

namespace quorvel {
namespace {

// Any mode other than type gets the clipboard wording.
const char* insertModeDetail(QuorvelConfig::InsertMode mode) {
  return mode == QuorvelConfig::InsertMode::type ? "Typed like from the keyboard; the clipboard is not touched."
                                                 : "Faster for long text; the previous clipboard contents come back.";
}

}  // namespace

GeneralTab::GeneralTab(const SettingsDependencies& dependencies, QWidget* parent)
    : TabPage(parent), dependencies_(dependencies) {
  setObjectName(QStringLiteral("page.general"));
  addWidget(new Caption(Localizer::tr("Quorvel works in the menu bar — the icon at the top right. This window opens "
                                      "from there or when you open Quorvel again.")));

  auto* card = new Card;
  QVBoxLayout* rows = card->contentLayout();

  hotkey_ = new MenuPicker("Dictation key");
  hotkey_->setObjectName(QStringLiteral("hotkey"));
  std::vector<std::pair<QString, int>> hotkeys;
  // Each choice pairs the key's localized name with Hotkey's numeric value; that value is the tag
  // that refresh selects and the activated handler reads back.
  for (const Hotkey hotkey : Hotkey::allCases()) hotkeys.emplace_back(HotkeyNames::localizedName(hotkey), hotkey.value());
  hotkey_->setChoices(hotkeys);
  rows->addWidget(new CardRow("Dictation key", nullptr, std::nullopt, hotkey_));
  // activated reports only the user's picks, and MenuPicker::select blocks signals, so refresh
  // setting the key never writes back to the store.
  connect(hotkey_, &QComboBox::activated, this, [this](int index) {
    const auto chosen = static_cast<Hotkey::Value>(hotkey_->itemData(index).toInt());
    edit([chosen](QuorvelConfig& config) { config.hotkey = chosen; });
  });

  conflict_ = new QWidget;
  conflict_->setObjectName(QStringLiteral("conflictNote"));
  auto* conflictRow = new QHBoxLayout(conflict_);
  conflictRow->setContentsMargins(16, 0, 16, 12);
  conflictRow->setSpacing(8);
  auto* glyphColumn = new QVBoxLayout;
  glyphColumn->setContentsMargins(0, 1, 0, 0);
  glyphColumn->addWidget(new StatusGlyph(StatusGlyph::Kind::warning, 14));
  glyphColumn->addStretch();
  conflictRow->addLayout(glyphColumn);
  auto* conflictColumn = new QVBoxLayout;
  conflictColumn->setSpacing(8);
  conflictText_ = new ThemedLabel(QString(), Fonts::system(12), Palette::warning(), true);
  conflictText_->setObjectName(QStringLiteral("conflictText"));
  conflictColumn->addWidget(conflictText_);
  // The note's button sets the key to Right Option, and the note shows only for Right Command, so
  // the next refresh hides it.
  auto* switchKey = new StyledButton("Switch to Right ⌥ Option", kSecondaryButton);
  switchKey->setObjectName(QStringLiteral("switchToRightOption"));
  conflictColumn->addWidget(switchKey, 0, Qt::AlignLeft);
  conflictRow->addLayout(conflictColumn, 1);
  rows->addWidget(conflict_);
  connect(switchKey, &QAbstractButton::clicked, this,
          [this] { edit([](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; }); });

  rows->addWidget(new CardDivider(16));
  loginItem_ = new LoginItemRow(dependencies_.loginItem);
  rows->addWidget(loginItem_);
  rows->addWidget(new CardDivider(16));
  addSwitch(rows, "sounds", "Sounds", "A short signal when recording starts and stops, and on an error.",
            &QuorvelConfig::sounds);
  rows->addWidget(new CardDivider(16));
  addSwitch(rows, "hud", "Recording indicator",
            "A pill at the bottom of the screen while recording and recognising. Warnings and hands-free recording "
            "are always shown.",
            &QuorvelConfig::hud);
  rows->addWidget(new CardDivider(16));
  addSwitch(rows, "autoSpace", "Space between dictations",
            "Puts a space before the text when you dictate again in the same app.", &QuorvelConfig::autoSpace);
  rows->addWidget(new CardDivider(16));

  // Index 0 is typing and 1 is clipboard; the activated handler below and refresh both depend on
  // this order.
  insertMode_ = new SegmentedPicker("Text input", {"Typing", "Clipboard"});
  insertMode_->setObjectName(QStringLiteral("insertMode"));
  insertModeRow_ = new CardRow("Text input", nullptr, QString(), insertMode_);
  rows->addWidget(insertModeRow_);
  connect(insertMode_, &SegmentedPicker::activated, this, [this](int index) {
    const QuorvelConfig::InsertMode mode = index == 0 ? QuorvelConfig::InsertMode::type : QuorvelConfig::InsertMode::paste;
    edit([mode](QuorvelConfig& config) { config.insertMode = mode; });
  });
  addWidget(card);

  pasteApps_ = new PasteAppsSection(dependencies_);
  // refresh calls setShown on this with whether the mode is typing.
  pasteAppsReveal_ = new Reveal(*pasteApps_);
  addWidget(pasteApps_);

  // Both subscriptions are kept in members, and refresh runs on each change. The direct call below
  // fills every control before any change arrives.
  configChanged_ = dependencies_.config->config().subscribe([this](const QuorvelConfig&) { refresh(); });
  conflictChanged_ = dependencies_.model->conflictingApp().subscribe([this](const auto&) { refresh(); });
  refresh();
}

// Records the switch with a member pointer to its bool field, so refresh can set all switches in
// one loop. The click handler writes through that same field, so a new switch needs only this one
// call.
QuorvelSwitch* GeneralTab::addSwitch(QVBoxLayout* card, const char* key, const char* title, const char* detail,
                                     bool QuorvelConfig::*field) {
  auto* toggle = new QuorvelSwitch(title);
  toggle->setObjectName(QString::fromLatin1(key));
  card->addWidget(new CardRow(title, detail, std::nullopt, toggle));
  switches_.emplace_back(toggle, field);
  connect(toggle, &QAbstractButton::clicked, this,
          [this, field](bool on) { edit([field, on](QuorvelConfig& config) { config.*field = on; }); });
  return toggle;
}

// Every user change goes through here, passed to editConfig together with refresh as its callback.
void GeneralTab::edit(const std::function<void(QuorvelConfig&)>& change) {
  editConfig(*dependencies_.config, change, [this] { refresh(); });
}

void GeneralTab::refresh() {
  const QuorvelConfig& config = dependencies_.config->config().get();
  hotkey_->select(config.hotkey.value());

  const std::optional<std::string>& conflicting = dependencies_.model->conflictingApp().get();
  // Both conditions must hold. For example, a reported app with Right Option chosen hides the
  // note, and Right Command with no reported app hides it too.
  const bool conflict = conflicting.has_value() && config.hotkey == Hotkey::rightCommand;
  if (conflict) {
    // The text is set only while the note shows; while hidden, the label keeps its last text.
    conflictText_->setText(Localizer::format("%@ also listens to Right ⌘ Command — both apps would type the text.",
                                             {QString::fromStdString(*conflicting)}));
  }
  conflict_->setVisible(conflict);

  // Each recorded switch reads its own bool field through the stored member pointer.
  for (const auto& [toggle, field] : switches_) toggle->setChecked(config.*field);

  const bool typing = config.insertMode == QuorvelConfig::InsertMode::type;
  insertMode_->select(typing ? 0 : 1);
  insertModeRow_->verbatimLabel()->setText(Localizer::tr(insertModeDetail(config.insertMode)));
  // The paste-apps section is shown only in typing mode, but it is refreshed in either mode.
  pasteAppsReveal_->setShown(typing);
  pasteApps_->refresh();
}

}  // namespace quorvel
