/*
 * Builds the Diagnostics page as a column of four blocks, each made by its own builder from the
 * model's current values. The constructor subscribes to each observable, and every publication
 * calls refresh() for only the block that shows it. refresh() swaps the old block for a freshly
 * made one and keeps keyboard focus on the control with the same objectName. If that control is
 * disabled, it lends the focus to the next control in the block and takes it back later. The
 * report button is the one widget moved from block to block rather than remade.
 */
#include "app/windows/diagnostics_tab.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/card_row.h"
#include "app/design/caption.h"
#include "app/design/discard_later.h"
#include "app/design/fonts.h"
#include "app/design/mono_text.h"
#include "app/design/palette.h"
#include "app/design/section_title.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/app_model.h"
#include "app/support/localizer.h"
#include "app/windows/copy_button.h"
#include "app/windows/disclosure_label.h"
#include "app/windows/fitted_text.h"
#include "app/windows/focus_order.h"
#include "app/windows/seconds_format.h"
#include "app/windows/status_value.h"
#include "app/windows/support_report.h"

namespace quorvel {
namespace {

// Wraps a typed subscription in a shared_ptr<void> so subscriptions of different value types share
// one vector. The deleter still destroys it as its real type when the page's vector is destroyed.
template <typename T>
std::shared_ptr<void> keep(typename Observable<T>::Subscription subscription) {
  return std::make_shared<typename Observable<T>::Subscription>(std::move(subscription));
}

// A right-aligned 13 pt value in the secondary text colour; selection by mouse only when asked
// for.
ThemedLabel* value(const QString& text, bool selectable = false) {
  auto* label = new ThemedLabel(text, Fonts::system(13), Palette::text2(), false);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Vertical stacks give their parts the page's width (cards and wrapped texts fill it, as on the
// other tabs); a horizontal stack keeps to its content's width, at the left.
QWidget* stack(const std::vector<QWidget*>& parts, int spacing, bool vertical) {
  auto* box = new QWidget;
  // The cast gives both branches of the conditional one type.
  QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Maximum lets the horizontal box shrink below its hint but never grow past it.
  if (!vertical) box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  // An empty alignment lets each vertical part take the full width; AlignVCenter lines up a status
  // and its button on one axis.
  for (QWidget* part : parts) layout->addWidget(part, 0, vertical ? Qt::Alignment() : Qt::AlignVCenter);
  return box;
}

// A status and the button that mends it.
QWidget* statusWithAction(StatusGlyph::Kind kind, const char* text, const char* button, std::function<void()> action) {
  auto* mend = new StyledButton(button, kSecondaryButton);
  // The button is the connection's context, so the action goes away with the button when its block
  // is made again.
  QObject::connect(mend, &QAbstractButton::clicked, mend, std::move(action));
  return stack({new StatusValue(kind, Localizer::tr(text)), mend}, 10, false);
}

// Error glyph and "Not allowed"; the Accessibility row passes "Check Again" instead of the default
// label.
QWidget* notAllowed(std::function<void()> action, const char* button = "Open Settings") {
  return statusWithAction(StatusGlyph::Kind::error, "Not allowed", button, std::move(action));
}

// The Accessibility row's detail: what typing is for and, while it cannot work, why.
const char* typingDetail(AccessibilityProbe::Trust trust) {
  // Each failing reason adds its own sentence to the common one. noDisplay breaks out to the
  // generic X11 requirement at the end.
  switch (trust) {
    case AccessibilityProbe::Trust::trusted: return "To type the dictated text in other apps.";
    case AccessibilityProbe::Trust::missingExtensions:
      return "To type the dictated text in other apps. This X server lacks XTEST or XInput 2.1, which typing needs.";
    case AccessibilityProbe::Trust::connectionLost:
      return "To type the dictated text in other apps. The connection to the X server was lost; Quorvel tries "
             "again every few seconds.";
    case AccessibilityProbe::Trust::hotkeyRefused:
      return "To type the dictated text in other apps. The X server refused the hotkey's key events; Quorvel "
             "tries again every few seconds.";
    case AccessibilityProbe::Trust::noDisplay: break;
  }
  return "To type the dictated text in other apps. Needs an X11 session whose server offers XTEST and XInput 2.1.";
}

// The cap in pixels for values in the cards' right column; keepItsLine and setFittedText share it.
constexpr int kMaxValueWidth = 380;

// As wide as its line, up to most of the row: a wrapped label alone asks for a narrow column.
void keepItsLine(QLabel* label) {
  // The height at the cap is the fewest lines the text can take.
  const int widest = label->heightForWidth(kMaxValueWidth);
  // Starts at one line's advance plus a pixel. For example, 120 px of text starts at 121, and 500
  // px of text starts at the cap, 380.
  int width = std::min(QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1, kMaxValueWidth);
  // The label's own layout may want a pixel or two beyond the font's advance for the same lines.
  while (width < kMaxValueWidth && label->heightForWidth(width) > widest) ++width;
  // A minimum width, so the row's layout cannot squeeze the value into more lines.
  label->setMinimumWidth(width);
}

// A row of the developer card: a title and a plain value, selectable.
CardRow* valueRow(const char* title, const QString& text) {
  auto* label = new ThemedLabel(QString(), Fonts::system(13), Palette::text2(), true);
  // The text is set first because keepItsLine measures the label's current text.
  setFittedText(*label, text, kMaxValueWidth);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  keepItsLine(label);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return new CardRow(title, nullptr, std::nullopt, label);
}

// Rounds halves away from zero; none for a value that is not a sane count.
std::optional<long long> whole(double value) {
  // A NaN, an infinity or a magnitude above 1e15 gives none, keeping llround within long long. For
  // example, 37.5 gives 38 and -2.5 gives -3.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
  return std::llround(value);
}

}  // namespace

DiagnosticsTab::DiagnosticsTab(Dependencies dependencies, QWidget* parent)
    : TabPage(parent), dependencies_(std::move(dependencies)) {
  setObjectName(QStringLiteral("page.diagnostics"));
  // An empty vertical column; the blocks are added in the loop below.
  body_ = stack({}, 20, true);
  // This order is the column's order, and blocks_ is indexed by the Block value, which refresh()
  // relies on to find a block's slot.
  for (const Block block : {Block::permissions, Block::recognition, Block::check, Block::developer}) {
    blocks_[static_cast<std::size_t>(block)] = make(block);
    static_cast<QVBoxLayout*>(body_->layout())->addWidget(blocks_[static_cast<std::size_t>(block)]);
  }
  addWidget(body_);
  AppModel& model = *dependencies_.model;
  // Each change remakes only the block that shows it.
  const auto redraw = [this](Block block) { return [this, block](const auto&) { refresh(block); }; };
  // The reason changes with every grant, and between two reasons too.
  subscriptions_.push_back(
      keep<AccessibilityProbe::Trust>(model.accessibilityTrust().subscribe(redraw(Block::permissions))));
  subscriptions_.push_back(keep<Permissions::Microphone>(model.microphone().subscribe(redraw(Block::permissions))));
  subscriptions_.push_back(keep<AppModel::EngineStatus>(model.engineStatus().subscribe(redraw(Block::recognition))));
  subscriptions_.push_back(keep<std::optional<std::string>>(model.lastError().subscribe(redraw(Block::recognition))));
  // New timings change both the last-dictation row and the developer card's speed, so two blocks
  // are remade.
  subscriptions_.push_back(keep<std::optional<DictationTimings>>(model.lastTimings().subscribe([this](const auto&) {
    refresh(Block::recognition);
    refresh(Block::developer);  // the speed
  })));
  subscriptions_.push_back(keep<std::optional<EngineInfo>>(model.engineInfo().subscribe(redraw(Block::developer))));
  subscriptions_.push_back(keep<SelfTestAction::State>(dependencies_.selfTest->state().subscribe(redraw(Block::check))));
  // The in-use microphone is optional; without it there is no subscription and microphone() gives
  // none.
  if (dependencies_.microphoneInUse != nullptr) {
    subscriptions_.push_back(
        keep<std::optional<MicrophoneSelection>>(dependencies_.microphoneInUse->subscribe(redraw(Block::recognition))));
  }
}

std::optional<MicrophoneSelection> DiagnosticsTab::microphone() const {
  return dependencies_.microphoneInUse != nullptr ? dependencies_.microphoneInUse->get() : std::nullopt;
}

QString DiagnosticsTab::supportReport() const {
  // A missing login-status callback gives an empty status rather than a call.
  return SupportReport::build(*dependencies_.model, microphone(),
                              dependencies_.loginItemStatus ? dependencies_.loginItemStatus() : QString());
}

QWidget* DiagnosticsTab::make(Block block) {
  QWidget* made = nullptr;
  // Each of the four Block values has a case that sets `made`.
  switch (block) {
    case Block::permissions: made = permissionsBlock(); break;
    case Block::recognition: made = recognitionBlock(); break;
    case Block::check: made = checkBlock(); break;
    case Block::developer: made = developerBlock(); break;
  }
  made->setMinimumWidth(0);
  return made;
}

// The old block stays in blocks_ until the fresh one is in place, so the focus search below can
// look inside it.
void DiagnosticsTab::refresh(Block block) {
  QWidget*& shown = blocks_[static_cast<std::size_t>(block)];
  // The keyboard focus stays on the same control when its block is made again.
  QWidget* focus = QApplication::focusWidget();
  const bool inBlock = focus != nullptr && shown->isAncestorOf(focus);
  // If the focused control is the one that borrowed the focus, the lender's name is used, so the
  // lender gets it back. For example, Tab reaches "Check the Engine" and it is pressed. While
  // running, the check is disabled and the report button borrows the focus. When the run ends, the
  // focus returns to diagnostics.check. A focus outside this block, or an unnamed control, gives
  // an empty name and nothing is restored.
  const QString focused = !inBlock ? QString() : focus == focusBorrower_ ? focusLender_ : focus->objectName();
  // Cleared at every refresh of any block: if the focus has moved elsewhere by then, the link
  // between lender and borrower is forgotten.
  focusBorrower_ = nullptr;
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  QWidget* fresh = make(block);
  // Inserting at the old block's index keeps the column in Block order.
  layout->insertWidget(layout->indexOf(shown), fresh);
  discardLater(shown, layout);
  // `shown` refers into blocks_, so this updates the array's slot itself.
  shown = fresh;
  // A widget added to a layout whose parent is already visible stays hidden until shown.
  fresh->show();
  followInTabOrder({blocks_.begin(), blocks_.end()});
  // Objectnames must stay stable and unique within a block for this lookup to find the same
  // control again.
  auto* again = focused.isEmpty() ? nullptr : fresh->findChild<QWidget*>(focused);
  if (again == nullptr) return;
  if (again->isEnabled()) {
    again->setFocus();
    return;
  }
  // The walk stops once the chain leaves the fresh block, so focus never jumps into another block.
  // If no control qualifies, nothing is focused here.
  for (QWidget* next = again->nextInFocusChain(); fresh->isAncestorOf(next); next = next->nextInFocusChain()) {
    if (next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
      next->setFocus();
      focusLender_ = focused;
      focusBorrower_ = next;
      return;
    }
  }
}

QWidget* DiagnosticsTab::permissionsBlock() {
  AppModel& model = *dependencies_.model;
  auto* card = new Card;
  card->setObjectName(QStringLiteral("diagnostics.permissions"));
  QWidget* microphone = nullptr;
  // Any Microphone value not named below, such as a refusal, falls to the default: an error with a
  // button that opens the microphone privacy pane.
  switch (model.microphone().get()) {
    case Permissions::Microphone::authorized:
      microphone = new StatusValue(StatusGlyph::Kind::ok, Localizer::tr("Allowed"));
      break;
    case Permissions::Microphone::notDetermined: {
      auto* allow = new StyledButton("Allow", {QuorvelButtonStyle::Kind::primary, 28});
      // Whatever this request changes in model.microphone() remakes this block through the
      // constructor's subscription.
      connect(allow, &QAbstractButton::clicked, this, [this] { dependencies_.model->requestMicrophoneAccess(); });
      microphone = allow;
      break;
    }
    case Permissions::Microphone::unknown:
      // Nothing was refused: there is nothing to record from.
      microphone = statusWithAction(StatusGlyph::Kind::warning, Permissions::noSoundServerText, "Check Again",
                                    [this] { dependencies_.model->refreshPermissions(); });
      break;
    default:
      microphone = notAllowed([this] { dependencies_.model->permissions().openPrivacyPane("Privacy_Microphone"); });
  }
  microphone->setObjectName(QStringLiteral("diagnostics.microphone"));
  card->addWidget(new CardRow("Microphone", nullptr, std::nullopt, microphone));
  card->addWidget(new CardDivider(16));
  // No desktop setting grants typing: the row says what stands in the way and asks again.
  const AccessibilityProbe::Trust trust = model.accessibilityTrust().get();
  const auto checkAgain = [this] { dependencies_.model->refreshPermissions(); };
  QWidget* accessibility = nullptr;
  switch (trust) {
    case AccessibilityProbe::Trust::trusted:
      accessibility = new StatusValue(StatusGlyph::Kind::ok, Localizer::tr("Allowed"));
      break;
    // With no display, the row reads "Not allowed", but the button only checks again, since there
    // is no pane to open.
    case AccessibilityProbe::Trust::noDisplay: accessibility = notAllowed(checkAgain, "Check Again"); break;
    default:
      // There is an X11 session; it does not let us type now.
      accessibility = statusWithAction(StatusGlyph::Kind::warning, "Unavailable", "Check Again", checkAgain);
  }
  accessibility->setObjectName(QStringLiteral("diagnostics.accessibility"));
  card->addWidget(new CardRow("Accessibility", typingDetail(trust), std::nullopt, accessibility));
  card->addWidget(new CardDivider(16));
  const LoginItemControl& login = dependencies_.loginItem;
  QWidget* loginValue = nullptr;
  // Both login callbacks are checked for being set before they are called; a missing isEnabled
  // shows "Off".
  if (login.awaitingApproval && login.awaitingApproval()) {
    auto* open = new StyledButton("Open Login Items", kSecondaryButton);
    // dependencies_ is read at click time, not through the `login` reference taken while building.
    connect(open, &QAbstractButton::clicked, this, [this] {
      if (dependencies_.loginItem.openSettings) dependencies_.loginItem.openSettings();
    });
    loginValue = stack({new StatusValue(StatusGlyph::Kind::warning, Localizer::tr("Waiting for approval")), open}, 10, false);
  } else {
    loginValue = value(Localizer::tr(login.isEnabled && login.isEnabled() ? "On" : "Off"));
  }
  loginValue->setObjectName(QStringLiteral("diagnostics.login"));
  card->addWidget(new CardRow("Open at login", nullptr, std::nullopt, loginValue));
  return stack({new SectionTitle("Permissions"), card}, 8, true);
}

QWidget* DiagnosticsTab::recognitionBlock() {
  AppModel& model = *dependencies_.model;
  auto* card = new Card;
  card->setObjectName(QStringLiteral("diagnostics.recognition"));
  // The set installed may be the user's own: its name is what the engine reports.
  const auto& info = model.engineInfo().get();
  ThemedLabel* modelName = value(QString(), true);
  // A set's own name may be long: it wraps, the row stays in the window (selectable, as the
  // microphone's name, so that it is laid out as that one is).
  modelName->setWordWrap(true);
  setFittedText(*modelName,
                info ? Localizer::format("%@ — on this Mac", {QString::fromStdString(info->modelName())})
                     : Localizer::tr("GigaAM v3 — on this Mac"),
                kMaxValueWidth);
  keepItsLine(modelName);
  modelName->setObjectName(QStringLiteral("diagnostics.model"));
  card->addWidget(new CardRow("Model", nullptr, std::nullopt, modelName));
  card->addWidget(new CardDivider(16));
  const AppModel::EngineStatus& status = model.engineStatus().get();
  QWidget* state = nullptr;
  // The switch has a case for each of the three kinds.
  switch (status.kind()) {
    case AppModel::EngineStatus::Kind::starting: state = value(Localizer::tr("Starting…")); break;
    case AppModel::EngineStatus::Kind::ready: state = new StatusValue(StatusGlyph::Kind::ok, Localizer::tr("Ready")); break;
    case AppModel::EngineStatus::Kind::failed: state = new StatusValue(StatusGlyph::Kind::error, Localizer::tr("Error")); break;
  }
  state->setObjectName(QStringLiteral("diagnostics.state"));
  card->addWidget(new CardRow("State", nullptr, std::nullopt, state));
  // The failure text goes below the State row at full card width, in the error colour, and can be
  // selected for copying.
  if (status.kind() == AppModel::EngineStatus::Kind::failed) {
    auto* message = new ThemedLabel(QString::fromStdString(status.message()), Fonts::system(12), Palette::error(), true);
    message->setObjectName(QStringLiteral("diagnostics.failure"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setContentsMargins(16, 0, 16, 10);
    card->addWidget(message);
  }
  card->addWidget(new CardDivider(16));
  const auto& timings = model.lastTimings().get();
  // Shows "None yet" until the first timings are published.
  auto* last = value(timings ? Localizer::format("%@ s from release to text", {seconds(timings->releaseToTypedMs / 1000, 1, 1)})
                             : Localizer::tr("None yet"));
  last->setObjectName(QStringLiteral("diagnostics.lastDictation"));
  card->addWidget(new CardRow("Last dictation", nullptr, std::nullopt, last));
  card->addWidget(new CardDivider(16));
  // No observable, no selection or a selection without a device all give "No microphone found".
  const auto mic = microphone();
  auto* device = value(QString(), true);
  device->setWordWrap(true);
  setFittedText(*device, mic && mic->device ? QString::fromStdString(mic->device->name) : Localizer::tr("No microphone found"),
                kMaxValueWidth);
  keepItsLine(device);
  device->setObjectName(QStringLiteral("diagnostics.device"));
  card->addWidget(new CardRow("Microphone", nullptr, std::nullopt, device));
  // The divider is added only with the row. A start of 37.5 ms reads "38 ms", while a NaN leaves
  // out both the divider and the row.
  if (timings && timings->microphoneStartMs) {
    if (const auto ms = whole(*timings->microphoneStartMs)) {
      card->addWidget(new CardDivider(16));
      auto* start = value(Localizer::format("%lld ms", {QString::number(*ms)}));
      start->setObjectName(QStringLiteral("diagnostics.microphoneStart"));
      card->addWidget(new CardRow("Microphone start", "From pressing the key to the first sound from the microphone.",
                                  std::nullopt, start));
    }
  }
  // Shown only while the model holds an error; otherwise the card ends with the microphone rows.
  if (const auto& error = model.lastError().get()) {
    card->addWidget(new CardDivider(16));
    auto* text = new ThemedLabel(QString(), Fonts::system(12), Palette::error(), true);
    setFittedText(*text, QString::fromStdString(*error), kMaxValueWidth);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    keepItsLine(text);
    text->setObjectName(QStringLiteral("diagnostics.lastError"));
    card->addWidget(new CardRow("Last error", nullptr, std::nullopt, text));
  }
  return stack({new SectionTitle("Recognition"), card}, 8, true);
}

QWidget* DiagnosticsTab::checkBlock() {
  const SelfTestAction::State& state = dependencies_.selfTest->state().get();
  const bool running = state.kind() == SelfTestAction::State::Kind::running;
  auto* check = new StyledButton("Check the Engine", {QuorvelButtonStyle::Kind::secondary, 32});
  check->setObjectName(QStringLiteral("diagnostics.check"));
  // Disabling the check while it runs is what makes refresh() lend its focus to the next control.
  check->setEnabled(!running);
  connect(check, &QAbstractButton::clicked, this, [this] { dependencies_.selfTest->run(); });
  // One button for the page's life, moved into each new block: its "Copied" keeps its time.
  if (report_ == nullptr) {
    report_ = new CopyButton(QString(), "Copy a Report for Support", {QuorvelButtonStyle::Kind::secondary, 32},
                             *dependencies_.scheduler);
    report_->setObjectName(QStringLiteral("diagnostics.report"));
    // Built at the click, so the report describes the state at that moment.
    connect(report_, &QAbstractButton::pressed, this, [this] { report_->setCopyText(supportReport()); });
  }
  std::vector<QWidget*> buttons{check, report_};
  if (running) {
    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("diagnostics.busy"));
    // A range of 0 to 0 makes the bar show an indeterminate busy animation.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 10);
    buttons.push_back(busy);
  }
  std::vector<QWidget*> parts{stack(buttons, 10, false)};
  // A result appears only once a run has ended. A failed run shows an error glyph, and any other
  // finished state shows an ok glyph.
  if (state.kind() != SelfTestAction::State::Kind::idle && !running) {
    // An engine that answered works, whether or not a recording let its text be compared.
    auto* result = new StatusValue(state.kind() == SelfTestAction::State::Kind::failed ? StatusGlyph::Kind::error : StatusGlyph::Kind::ok,
                                   state.message());
    result->setObjectName(QStringLiteral("diagnostics.result"));
    parts.push_back(result);
  }
  parts.push_back(new Caption(Localizer::tr("The check recognises a short recording shipped with Quorvel. The microphone is "
                                            "not used and nothing is typed. The report has no dictated text.")));
  return stack(parts, 10, true);
}

QWidget* DiagnosticsTab::developerBlock() {
  AppModel& model = *dependencies_.model;
  auto* toggle = new DisclosureLabel("For developers");
  toggle->setObjectName(QStringLiteral("diagnostics.developer"));
  // The open state lives in showDeveloper_, not the toggle, because each refresh makes a new
  // toggle.
  toggle->setChecked(showDeveloper_);
  // clicked carries the new checked state. The toggle is named diagnostics.developer, so after the
  // remake refresh() puts the focus back on the new toggle.
  connect(toggle, &QAbstractButton::clicked, this, [this](bool on) {
    showDeveloper_ = on;
    refresh(Block::developer);
  });
  // Closed, the block is the toggle alone, and none of the model is read.
  if (!showDeveloper_) return toggle;

  auto* card = new Card;
  card->setObjectName(QStringLiteral("diagnostics.developerCard"));
  const auto& info = model.engineInfo().get();
  // Without engine info, the model row shows a fixed description and the rows after it are left
  // out.
  auto* modelRow = valueRow("Model", info ? QString::fromStdString(info->modelName())
                                          : Localizer::tr("GigaAM v3 e2e RNN-T, fp32 · MIT © the GigaAM authors"));
  modelRow->setObjectName(QStringLiteral("diagnostics.developerModel"));
  card->addWidget(modelRow);
  if (info) {
    card->addWidget(new CardDivider(16));
    card->addWidget(valueRow("Start-up", Localizer::format("%@ s (checksums and warm-up %@ s)",
                                                           {seconds(info->loadMs() / 1000, 2, 2), seconds(info->warmUpMs() / 1000, 2, 2)})));
    card->addWidget(new CardDivider(16));
    card->addWidget(valueRow("Runs on", Localizer::format("%@, %lld threads", {QString::fromStdString(info->provider()).toUpper(),
                                                                              QString::number(info->threads())})));
  }
  // Absent or non-positive factors show no speed row. A factor of 0.05 gives 1/0.05 = 20, reading
  // "20× faster than speech". One of 1e-16 gives 1e16, which whole() rejects, so no row.
  if (const auto rtf = model.averageRealTimeFactor(); rtf && *rtf > 0) {
    if (const auto speed = whole(1 / *rtf)) {
      card->addWidget(new CardDivider(16));
      auto* row = valueRow("Speed", Localizer::format("%lld× faster than speech (RTF %@)", {QString::number(*speed), seconds(*rtf, 3, 3)}));
      row->setObjectName(QStringLiteral("diagnostics.speed"));
      card->addWidget(row);
    }
  }
  card->addWidget(new CardDivider(16));
  // An empty value when there is no login-status callback.
  card->addWidget(valueRow("Login item", dependencies_.loginItemStatus ? dependencies_.loginItemStatus() : QString()));
  card->addWidget(new CardDivider(16));
  auto* command = new MonoText(QString::fromStdString(SupportReport::logCommand()), 11);
  command->setWordWrap(true);
  // Two lines plus two pixels; a longer command is clipped, while the Copy button still copies all
  // of it.
  command->setMaximumHeight(command->fontMetrics().lineSpacing() * 2 + 2);
  // Unlike report_, this button is made again with each developer block, so its "Copied" state
  // ends at a remake.
  auto* copy = new CopyButton(QString::fromStdString(SupportReport::logCommand()), "Copy", kSecondaryButton, *dependencies_.scheduler);
  auto* logRow = new QWidget;
  auto* logLayout = new QHBoxLayout(logRow);
  logLayout->setContentsMargins(16, 10, 16, 10);
  logLayout->setSpacing(12);
  logLayout->addWidget(command, 1);
  logLayout->addWidget(copy);
  card->addWidget(logRow);
  auto* block = new QWidget;
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Left-aligned so the fixed-size toggle keeps its width while the card fills the column.
  layout->addWidget(toggle, 0, Qt::AlignLeft);
  layout->addWidget(card);
  return block;
}

}  // namespace quorvel
