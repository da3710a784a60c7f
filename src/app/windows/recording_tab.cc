/*
 * Builds the Recording settings page as one card of rows plus a Restore Defaults button, and keeps
 * the controls in step with the stored settings. Each control's user signal passes a change to
 * edit, which applies it through editConfig. Refresh runs on each config change and each change of
 * the microphone in use. It rebuilds the pickers' choices before selecting the current values, so
 * a stored value outside the presets still has an item to select.
 */
#include "app/windows/recording_tab.h"

#include <QSlider>
#include <QVBoxLayout>

#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/card_row.h"
#include "app/design/quorvel_switch.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/windows/reveal.h"
#include "app/windows/config_edit.h"
#include "app/windows/fitted_text.h"
#include "app/windows/menu_picker.h"
#include "app/windows/recording_choices.h"
#include "app/windows/slider_value.h"

namespace quorvel {
namespace {

using HandsFreeStart = RecordingChoices::HandsFreeStart;

// The note's column beside the widest microphone choice: a longer word would widen the page.
constexpr int kNoteWidth = 220;

}  // namespace

RecordingTab::RecordingTab(const SettingsDependencies& dependencies, QWidget* parent)
    : TabPage(parent), dependencies_(dependencies) {
  setObjectName(QStringLiteral("page.recording"));
  auto* card = new Card;
  QVBoxLayout* rows = card->contentLayout();

  microphone_ = new MenuPicker("Microphone");
  microphone_->setObjectName(QStringLiteral("microphone"));
  microphoneRow_ = row("Microphone", nullptr, QString(), microphone_);
  rows->addWidget(microphoneRow_);
  // Activated is the QComboBox signal for a user's choice, so selections made by refresh do not
  // write the config back.
  connect(microphone_, &QComboBox::activated, this, [this](int index) {
    // The item data holds the Microphone value as an integer, as refresh puts it there.
    const auto chosen = static_cast<QuorvelConfig::Microphone::Value>(microphone_->itemData(index).toInt());
    edit([chosen](QuorvelConfig& config) { config.microphone = chosen; });
  });
  rows->addWidget(new CardDivider(16));

  handsFree_ = new MenuPicker("Hands-free recording");
  handsFree_->setObjectName(QStringLiteral("handsFree"));
  std::vector<std::pair<QString, int>> starts;
  // Each item's data is the enum's integer, so refresh can select by static_cast<int>(start).
  for (const HandsFreeStart start : RecordingChoices::allHandsFreeStarts()) {
    starts.emplace_back(Localizer::tr(RecordingChoices::handsFreeTitle(start)), static_cast<int>(start));
  }
  handsFree_->setChoices(starts);
  // The empty verbatim text is filled by refresh with the chosen start's explanation.
  handsFreeRow_ = row("Hands-free recording", nullptr, QString(), handsFree_);
  rows->addWidget(handsFreeRow_);
  connect(handsFree_, &QComboBox::activated, this, [this](int index) {
    const auto start = static_cast<HandsFreeStart>(handsFree_->itemData(index).toInt());
    edit([start](QuorvelConfig& config) { RecordingChoices::setHandsFreeStart(config, start); });
  });

  // Row 3 and the divider above it come and go together.
  liveTextGroup_ = new QWidget;
  liveTextGroup_->setObjectName(QStringLiteral("liveTextRow"));
  auto* group = new QVBoxLayout(liveTextGroup_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(0);
  group->addWidget(new CardDivider(16));
  liveText_ = new MenuPicker("Text while recording hands-free");
  liveText_->setObjectName(QStringLiteral("liveText"));
  group->addWidget(row("Text while recording hands-free",
                       "The finished part of a long dictation is typed while you speak (not with clipboard input).",
                       std::nullopt, liveText_));
  // The Reveal shows or hides the whole group, divider included; refresh drives it from handsFree.
  liveTextReveal_ = new Reveal(*liveTextGroup_);
  rows->addWidget(liveTextGroup_);
  connect(liveText_, &QComboBox::activated, this, [this](int index) {
    // The item data is the delay in seconds, or −1 for "Only at the end", which setLiveTextAfter
    // turns into live text off while keeping the stored delay.
    const int after = liveText_->itemData(index).toInt();
    edit([after](QuorvelConfig& config) { RecordingChoices::setLiveTextAfter(config, after); });
  });
  rows->addWidget(new CardDivider(16));

  // Each value the slider reports is written straight into the record through edit; minHoldRange
  // bounds the slider.
  minHold_ = new SliderValue("Minimum hold", QuorvelConfig::minHoldRange, [this](double value) {
    edit([value](QuorvelConfig& config) { config.minHoldSeconds = value; });
  });
  minHold_->setObjectName(QStringLiteral("minHoldSeconds"));
  rows->addWidget(row("Minimum hold", "Shorter presses are ignored, so shortcuts keep working as usual.", std::nullopt,
                      minHold_));
  rows->addWidget(new CardDivider(16));

  tail_ = new SliderValue("Keep recording after release", QuorvelConfig::tailRange, [this](double value) {
    edit([value](QuorvelConfig& config) { config.tailSeconds = value; });
  });
  tail_->setObjectName(QStringLiteral("tailSeconds"));
  rows->addWidget(row("Keep recording after release", "A little longer, so the last word is not cut off.",
                      std::nullopt, tail_));
  rows->addWidget(new CardDivider(16));

  maxLength_ = new MenuPicker("Maximum length");
  maxLength_->setObjectName(QStringLiteral("maxSeconds"));
  rows->addWidget(row("Maximum length", "Recording stops there; the text is typed when you release the key.",
                      std::nullopt, maxLength_));
  connect(maxLength_, &QComboBox::activated, this, [this](int index) {
    // Whole minutes from the item data; setMinutes multiplies them by 60.
    const int minutes = maxLength_->itemData(index).toInt();
    edit([minutes](QuorvelConfig& config) { RecordingChoices::setMinutes(config, minutes); });
  });
  rows->addWidget(new CardDivider(16));

  lowLatency_ = new QuorvelSwitch("Keep the microphone ready");
  lowLatency_->setObjectName(QStringLiteral("lowLatencyMic"));
  rows->addWidget(row("Keep the microphone ready",
                      "Recording starts a little sooner, but the orange dot in the menu bar stays on all the time. "
                      "Sound is used only while recording.",
                      std::nullopt, lowLatency_));
  // Clicked fires only on user toggles, so setChecked in refresh does not write the config back.
  connect(lowLatency_, &QAbstractButton::clicked, this,
          [this](bool on) { edit([on](QuorvelConfig& config) { config.lowLatencyMic = on; }); });
  addWidget(card);

  auto* restore = new StyledButton("Restore Defaults", {QuorvelButtonStyle::Kind::secondary, 28});
  restore->setObjectName(QStringLiteral("restoreDefaults"));
  addWidget(restore, Qt::AlignLeft);
  // RestoreDefaults already has the change's signature, so it is passed directly, and the page
  // then shows the defaults.
  connect(restore, &QAbstractButton::clicked, this, [this] { edit(RecordingChoices::restoreDefaults); });

  // The subscriptions are kept in members for the page's lifetime; both run a full refresh, since
  // the microphone in use changes the built-in title and the note.
  configChanged_ = dependencies_.config->config().subscribe([this](const QuorvelConfig&) { refresh(); });
  microphoneChanged_ = dependencies_.model->microphoneInUse().subscribe([this](const auto&) { refresh(); });
  // The first fill, so the controls show the stored values before any change arrives.
  refresh();
}

CardRow* RecordingTab::row(const char* title, const char* detail, std::optional<QString> verbatim, QWidget* trailing) {
  return new CardRow(title, detail, std::move(verbatim), trailing);
}

void RecordingTab::edit(const std::function<void(QuorvelConfig&)>& change) {
  // Refresh is passed to editConfig, so the page redraws from the edit path as well as through the
  // config subscription.
  editConfig(*dependencies_.config, change, [this] { refresh(); });
}

void RecordingTab::refresh() {
  const QuorvelConfig& config = dependencies_.config->config().get();
  const auto& inUse = dependencies_.model->microphoneInUse().get();
  // The built-in title depends on the microphone in use, so the choices are rebuilt on every
  // refresh; the title says "none found" when the computer has no built-in microphone.
  microphone_->setChoices({{Localizer::tr(RecordingChoices::builtInTitle(inUse)), QuorvelConfig::Microphone::builtIn},
                           {Localizer::tr("As set in macOS"), QuorvelConfig::Microphone::system}});
  microphone_->select(config.microphone.value());
  // The note is fitted into the 220 px column beside the picker.
  setFittedText(*microphoneRow_->verbatimLabel(), RecordingChoices::microphoneNote(inUse), kNoteWidth);

  const HandsFreeStart start = RecordingChoices::handsFreeStart(config);
  // Selects by item data, the enum's integer set in the constructor.
  handsFree_->select(static_cast<int>(start));
  handsFreeRow_->verbatimLabel()->setText(Localizer::tr(RecordingChoices::handsFreeDetail(start)));

  // Row 3 is shown while hands-free is on, for either start.
  liveTextReveal_->setShown(config.handsFree);
  std::vector<std::pair<QString, int>> afters = {{Localizer::tr("Right away"), 0},
                                                 {Localizer::tr("After 30 seconds"), 30},
                                                 {Localizer::tr("After a minute"), 60}};
  // A stored delay outside the presets, such as 45 s, gets its own item before "Only at the end",
  // so the select below can find it.
  if (const auto custom = RecordingChoices::customLiveTextAfter(config)) {
    afters.emplace_back(Localizer::format("After %lld s", {QString::number(*custom)}), *custom);
  }
  afters.emplace_back(Localizer::tr("Only at the end"), RecordingChoices::onlyAtTheEnd);
  liveText_->setChoices(afters);
  // Selects −1 when live text is off, which matches the "Only at the end" item.
  liveText_->select(RecordingChoices::liveTextAfter(config));

  minHold_->setValue(config.minHoldSeconds);
  tail_->setValue(config.tailSeconds);

  std::vector<std::pair<QString, int>> lengths;
  for (const int minutes : RecordingChoices::lengthOptions(config)) {
    // Example: a stored 1200 s adds a "20 min" item between 15 and 30, so the select below finds
    // the current value.
    lengths.emplace_back(Localizer::format("%lld min", {QString::number(minutes)}), minutes);
  }
  maxLength_->setChoices(lengths);
  maxLength_->select(RecordingChoices::minutes(config));

  lowLatency_->setChecked(config.lowLatencyMic);
}

}  // namespace quorvel
