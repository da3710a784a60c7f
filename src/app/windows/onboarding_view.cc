/*
 * Builds the first-run page once in the constructor: a scrolling column of header, conflict banner
 * slot, permission card, login card, try-it section and tray hint, above a fixed footer with the
 * terms line and Done. Subscriptions to the model and the settings each call refresh(), which
 * takes a fresh OnboardingFacts and pushes it into the texts, rows, banner, Done button and try-it
 * box. Rows and banner are remade only when what they show has changed. The try-it box floats over
 * a placeholder slot and is placed again by eventFilter whenever the slot or its section moves or
 * resizes. Permission polling runs between showEvent and hideEvent.
 */
#include "app/windows/onboarding_view.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/design/caption.h"
#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/discard_later.h"
#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/hotkey_names.h"
#include "app/design/login_item_row.h"
#include "app/design/notice_banner.h"
#include "app/design/palette.h"
#include "app/design/status_glyph.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/windows/config_edit.h"
#include "app/windows/focus_order.h"
#include "app/windows/permission_row.h"
#include "app/windows/scroll_bar_colours.h"
#include "app/windows/try_it_box.h"
#include "app/windows/try_status.h"
#include "app/windows/tray_hint.h"

namespace quorvel {
namespace {

constexpr int kMargin = 36;
constexpr QuorvelButtonStyle kRowButton{QuorvelButtonStyle::Kind::primary, 28};

// The "%@" is replaced by the current hotkey's localized name in applyRichTexts, in bold.
constexpr char kPhrase[] =
    "Hold %@, speak, release — the text appears where the cursor is. Recognition runs on this Mac, without the "
    "internet.";
// Each "[label](%@)" becomes a link, in order, to the entries of termsLinks(); the first to
// "terms", the second to "privacy".
constexpr char kTerms[] =
    "Using Quorvel means accepting its [terms](%@). How data is handled: the [privacy policy](%@).";

// A button at a row's end, named for the tests; `onClick` runs while `context` lives.
template <typename Slot>
StyledButton* rowButton(const char* label, const char* name, const QObject* context, Slot onClick) {
  auto* button = new StyledButton(label, kRowButton);
  button->setObjectName(QString::fromLatin1(name));
  // The connection is made with `context` as the receiver, so Qt drops it when `context` is
  // destroyed.
  QObject::connect(button, &QAbstractButton::clicked, context, std::move(onClick));
  return button;
}

// `text` around one "%@", each part escaped, with `middle` (already HTML) in its place.
QString around(const QString& text, const QString& middle) {
  // Only the first "%@" is replaced. Example: "Hold %@, speak" with middle "<b>X</b>" gives "Hold
  // " + "<b>X</b>" + ", speak".
  const qsizetype at = text.indexOf(QLatin1String("%@"));
  // With no placeholder the whole text is escaped and `middle` is left out.
  if (at < 0) return text.toHtmlEscaped();
  // The + 2 skips the two characters of "%@".
  return text.left(at).toHtmlEscaped() + middle + text.mid(at + 2).toHtmlEscaped();
}

// The same split without escaping, used for accessible names, which are plain text.
QString plainAround(const QString& text, const QString& middle) {
  const qsizetype at = text.indexOf(QLatin1String("%@"));
  if (at < 0) return text;
  return text.left(at) + middle + text.mid(at + 2);
}

// The scroll area's content: its height follows its width (wrapped texts), so it asks for no
// minimum of its own; one summed from the texts' unwrapped sizes would make the page scroll
// when it fits and spread empty space between the texts.
class Content final : public QWidget {
 public:
  QSize minimumSizeHint() const override { return {0, 0}; }
};

// Reads the colour at the current appearance, so HTML built with it must be rebuilt when the
// appearance changes; that is why followAppearance calls applyRichTexts.
QString colourStyle(const DynamicColor& colour) { return QStringLiteral("color:%1").arg(colour.current().name()); }

}  // namespace

std::vector<std::pair<std::string, PrivacySheet::Document>> OnboardingView::termsLinks() {
  // The names are the hrefs applyRichTexts gives the links, and the linkActivated handler matches
  // against them; the order is the order of the links in kTerms.
  return {{"terms", PrivacySheet::Document::terms}, {"privacy", PrivacySheet::Document::privacy}};
}

OnboardingView::OnboardingView(OnboardingDependencies dependencies, std::function<void()> done, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)), finish_(std::move(done)) {
  setObjectName(QStringLiteral("onboarding"));
  // With the width fixed, sizeHint's height is the only size the page negotiates.
  setFixedWidth(kWidth);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  QWidget* content = new Content;
  content->setObjectName(QStringLiteral("onboarding.content"));
  auto* main = new QVBoxLayout(content);
  // The layout does not force the content's minimum size on it, in line with Content's zero
  // minimum.
  main->setSizeConstraint(QLayout::SetNoConstraint);
  main->setContentsMargins(kMargin, 12, kMargin, 0);
  // Tighter than the settings pages so that the page without a banner fits without scrolling.
  main->setSpacing(16);
  main->addWidget(header());
  // The slot always stays in the column, so the banner refreshBanner puts in or takes out always
  // appears just under the header.
  bannerSlot_ = new QWidget;
  bannerSlot_->setObjectName(QStringLiteral("onboarding.bannerSlot"));
  auto* bannerLayout = new QVBoxLayout(bannerSlot_);
  bannerLayout->setContentsMargins(0, 0, 0, 0);
  main->addWidget(bannerSlot_);
  main->addWidget(permissionCard());
  auto* loginCard = new Card;
  loginCard->setObjectName(QStringLiteral("onboarding.login"));
  loginCard->addWidget(new LoginItemRow(dependencies_.loginItem));
  main->addWidget(loginCard);
  QWidget* tryIt = tryItSection();
  main->addWidget(tryIt);
  // The box was made without a parent and is not in any layout; as a child of the content it lies
  // over boxSlot_, and eventFilter sets its geometry.
  box_->setParent(content);
  // Lets eventFilter see the editor's focus, so the whole box can be scrolled into view.
  box_->editor()->installEventFilter(this);
  // Pushes the tray hint down to the footer when there is room; never less than 12.
  main->addItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
  // All the room there is goes here, none between the lines of the wrapped texts above.
  main->setStretch(main->count() - 1, 1);
  auto* hint = new TrayHint(dependencies_.idleGlyph);
  main->addWidget(hint);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("onboarding.scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(content);
  // Nothing in the scroll stack paints its own background, so paintEvent's fill shows through the
  // whole page.
  for (QWidget* ground : {static_cast<QWidget*>(scroll_), scroll_->viewport(), content}) {
    ground->setAutoFillBackground(false);
  }
  scroll_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  page->addWidget(scroll_, 1);
  footer_ = makeFooter();
  page->addWidget(footer_);
  // The page from the top down; the box lies over its slot in the try-it section.
  tabOrder_ = {bannerSlot_, microphoneRow_, accessibilityRow_, loginCard, tryIt, box_, hint, footer_};

  // Return is the page's default action, "Done"; the try-it box keeps it for its line breaks.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    // Return or Enter anywhere in the window clicks Done; while Done is disabled the click does
    // nothing.
    connect(shortcut, &QShortcut::activated, done_, &QAbstractButton::click);
  }

  AppModel& model = *dependencies_.model;
  // The new value is ignored: every change reruns the whole refresh, which reads everything again
  // through facts().
  const auto redraw = [this](const auto&) { refresh(); };
  boolSubscriptions_.push_back(model.accessibilityGranted().subscribe(redraw));
  microphoneChanged_ = model.microphone().subscribe(redraw);
  conflictChanged_ = model.conflictingApp().subscribe(redraw);
  dictationChanged_ = model.dictation().subscribe(redraw);
  configChanged_ = dependencies_.config->config().subscribe(redraw);
  applyScrollBarColours();
  // Colours are written into HTML and the scroll bar's style, so an appearance change has to apply
  // them again; update() repaints the background.
  boolSubscriptions_.push_back(followAppearance([this] {
    applyScrollBarColours();
    applyRichTexts();
    update();
  }));
  // Typing changes only the try-it status, so only that part is recomputed, not the whole page.
  connect(box_, &TryItBox::textChanged, this, [this] { refreshTryStatus(facts()); });
  // Fills the texts the builders left empty (phrase, hints, terms, footer caption) and sets up the
  // rows, banner and Done.
  refresh();
}

OnboardingView::~OnboardingView() = default;

OnboardingFacts OnboardingView::facts() const {
  // Read fresh on every call; there is no cached copy to go stale.
  return OnboardingFacts::of(*dependencies_.model, dependencies_.config->config().get());
}

// The vertical scroll bar's maximum is above zero only when the content is taller than the
// viewport.
bool OnboardingView::scrolls() const { return scroll_->verticalScrollBar()->maximum() > 0; }

QSize OnboardingView::sizeHint() const {
  const auto tall = [](const QWidget* part) {
    // heightForWidth returns −1 for a widget without height-for-width, which then falls back to
    // its size hint. Example: content 650 + footer 120 asks for 770; content 850 + footer 120 is
    // capped at 800.
    const int wrapped = part->heightForWidth(kWidth);
    return wrapped >= 0 ? wrapped : part->sizeHint().height();
  };
  return {kWidth, std::min(kHeight, tall(scroll_->widget()) + tall(footer_))};
}

// Only the footer is guaranteed: a window lower than the content still shows the footer and
// scrolls everything else.
QSize OnboardingView::minimumSizeHint() const { return {kWidth, footer_->sizeHint().height()}; }

QWidget* OnboardingView::header() {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("onboarding.header"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* title = new ThemedLabel(Localizer::tr("Welcome to Quorvel"), Fonts::system(24, QFont::DemiBold), Palette::text(), false);
  title->setObjectName(QStringLiteral("onboarding.title"));
  column->addWidget(title);
  phrase_ = new QLabel;
  phrase_->setObjectName(QStringLiteral("onboarding.phrase"));
  phrase_->setTextFormat(Qt::RichText);
  phrase_->setFont(Fonts::system(14));
  phrase_->setWordWrap(true);
  phrase_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  column->addWidget(phrase_);
  handsFreeHint_ = new ThemedLabel(QString(), Fonts::system(14), Palette::text2(), true);
  handsFreeHint_->setObjectName(QStringLiteral("onboarding.handsFree"));
  column->addWidget(handsFreeHint_);
  return block;
}

QWidget* OnboardingView::permissionCard() {
  auto* card = new Card;
  card->setObjectName(QStringLiteral("onboarding.permissions"));
  // The control factory reads facts() whenever it runs instead of capturing the action now, so
  // each rebuilt row offers the button for the state at that moment.
  microphoneRow_ = new PermissionRow("mic", "Microphone", facts().microphoneDetail(), false, [this]() -> QWidget* {
    switch (facts().microphoneAction()) {
      case OnboardingFacts::MicrophoneAction::allow:
        return rowButton("Allow", "onboarding.microphone.allow", this,
                         [this] { dependencies_.model->requestMicrophoneAccess(); });
      case OnboardingFacts::MicrophoneAction::checkAgain:
        return rowButton("Check Again", "onboarding.microphone.checkAgain", this,
                         [this] { dependencies_.model->refreshPermissions(); });
      // Breaks out to the shared return below, which also covers any value outside the enum.
      case OnboardingFacts::MicrophoneAction::openSettings: break;
    }
    return rowButton("Open Settings", "onboarding.microphone.openSettings", this,
                     [this] { dependencies_.model->permissions().openPrivacyPane("Privacy_Microphone"); });
  });
  microphoneRow_->setObjectName(QStringLiteral("onboarding.microphone"));
  card->addWidget(microphoneRow_);
  card->addWidget(new CardDivider(50));
  // No desktop setting grants typing: what it needs is the session, so the button asks the
  // display again (after the user logged in to an X11 session, say).
  auto checkAccessibility = [this]() -> QWidget* {
    return rowButton("Check Again", "onboarding.accessibility.checkAgain", this,
                     [this] { dependencies_.model->refreshPermissions(); });
  };
  // This detail is replaced at the first refresh, since accessibilityShown_ starts empty and so
  // differs from any value.
  accessibilityRow_ = new PermissionRow("accessibility", "Accessibility", "To type the dictated text in other apps.",
                                        false, checkAccessibility);
  accessibilityRow_->setObjectName(QStringLiteral("onboarding.accessibility"));
  card->addWidget(accessibilityRow_);
  return card;
}

QWidget* OnboardingView::tryItSection() {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("onboarding.tryIt"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ThemedLabel(Localizer::tr("Try it"), Fonts::system(14, QFont::DemiBold), Palette::text(), false));
  column->addSpacing(8);
  // The box's slot in the column is the box itself, 84 high and as wide as the cards; the
  // box's widget, 3 larger on every side for its focus ring, lies over it as a child of the
  // whole content, so the ring may reach into the page's margin (see eventFilter).
  boxSlot_ = new QWidget;
  boxSlot_->setObjectName(QStringLiteral("onboarding.tryItSlot"));
  boxSlot_->setFixedHeight(TryItBox::kBoxHeight);
  // Both the slot and its section are watched: the section can move inside the content without the
  // slot moving inside the section.
  boxSlot_->installEventFilter(this);
  column->addWidget(boxSlot_);
  section->installEventFilter(this);
  // Made without a parent; the constructor hands it to the content once the section has been
  // added.
  box_ = new TryItBox;
  column->addSpacing(8);
  tryCaption_ = new Caption(QString());
  tryCaption_->setObjectName(QStringLiteral("onboarding.tryStatus"));
  column->addWidget(tryCaption_);
  tryWorks_ = new QWidget;
  tryWorks_->setObjectName(QStringLiteral("onboarding.tryWorks"));
  auto* works = new QHBoxLayout(tryWorks_);
  works->setContentsMargins(0, 0, 0, 0);
  works->setSpacing(6);
  works->addWidget(new StatusGlyph(StatusGlyph::Kind::ok, 14));
  auto* worksText = new ThemedLabel(TryStatus::text(TryStatus::Kind::works, Hotkey::rightCommand), Fonts::system(12),
                                    Palette::success(), false);
  works->addWidget(worksText);
  works->addStretch(1);
  // The accessible name is copied once, from the text the label was given.
  tryWorks_->setAccessibleName(worksText->text());
  column->addWidget(tryWorks_);
  return section;
}

QWidget* OnboardingView::makeFooter() {
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("onboarding.footer"));
  auto* column = new QVBoxLayout(footer);
  column->setContentsMargins(kMargin, 12, kMargin, 24);
  column->setSpacing(14);
  terms_ = new QLabel;
  terms_->setObjectName(QStringLiteral("onboarding.terms"));
  terms_->setTextFormat(Qt::RichText);
  terms_->setFont(Fonts::system(12));
  terms_->setWordWrap(true);
  // Keeps Qt from opening the hrefs itself, so linkActivated receives the bare names ("terms",
  // "privacy") to match.
  terms_->setOpenExternalLinks(false);
  terms_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  terms_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  connect(terms_, &QLabel::linkActivated, this, [this](const QString& link) {
    // The documents come with the app: there is no web site to open.
    if (sheet_) return;
    // A link whose name matches no entry opens nothing; at most one sheet is open at a time, since
    // sheet_ turns null only when the sheet is destroyed.
    for (const auto& [name, document] : termsLinks()) {
      if (link.toStdString() == name) sheet_ = PrivacySheet::show(document, dependencies_.resource, this);
    }
  });
  column->addWidget(terms_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  footerCaption_ = new Caption(QString());
  footerCaption_->setObjectName(QStringLiteral("onboarding.footerCaption"));
  row->addWidget(footerCaption_, 1);
  row->addStretch(0);
  done_ = new StyledButton("Done", {QuorvelButtonStyle::Kind::primary, 32});
  done_->setObjectName(QStringLiteral("onboarding.done"));
  connect(done_, &QAbstractButton::clicked, this, [this] {
    // `done` may be an empty function, in which case Done does nothing.
    if (finish_) finish_();
  });
  row->addWidget(done_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  return footer;
}

void OnboardingView::applyRichTexts() {
  const OnboardingFacts now = facts();
  const QString object = HotkeyNames::localizedObject(now.hotkey);
  const QString phrase = Localizer::tr(kPhrase);
  // The whole phrase is in the secondary colour and the hotkey name bold in the main text colour;
  // the name is escaped because it is placed as HTML.
  phrase_->setText(QStringLiteral("<span style=\"%1\">%2</span>")
                       .arg(colourStyle(Palette::text2()),
                            around(phrase, QStringLiteral("<span style=\"font-weight:600;%1\">%2</span>")
                                               .arg(colourStyle(Palette::text()), object.toHtmlEscaped()))));
  // Screen readers get the same sentence without markup, built from the unescaped parts.
  phrase_->setAccessibleName(plainAround(phrase, object));

  // The links are the two documents, in order; the text only words around them.
  const QString terms = Localizer::tr(kTerms);
  // Captures the label of each "[label](%@)"; compiled once and shared by every call.
  static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\(%@\\)"));
  const auto links = termsLinks();
  QString html;
  QString plain;
  qsizetype from = 0;
  std::size_t next = 0;
  // Text between links is escaped into the HTML and copied as it is into the plain version. Each
  // match becomes the next link in termsLinks(); matches beyond the second fall back to the bare
  // label. Example: "accepting its [terms](%@)" yields an href "terms" link labelled "terms", and
  // plain "accepting its terms".
  for (auto it = link.globalMatch(terms); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const QString before = terms.mid(from, match.capturedStart() - from);
    html += before.toHtmlEscaped();
    plain += before;
    const QString label = match.captured(1);
    if (next < links.size()) {
      html += QStringLiteral("<a href=\"%1\" style=\"%2;text-decoration:underline\">%3</a>")
                  .arg(QString::fromStdString(links[next].first), colourStyle(Palette::text2()),
                       label.toHtmlEscaped());
      ++next;
    } else {
      html += label.toHtmlEscaped();
    }
    plain += label;
    from = match.capturedEnd();
  }
  // The tail after the last link, or the whole text when there are no links.
  html += terms.mid(from).toHtmlEscaped();
  plain += terms.mid(from);
  terms_->setText(QStringLiteral("<span style=\"%1\">%2</span>").arg(colourStyle(Palette::text3()), html));
  terms_->setAccessibleName(plain);
}

void OnboardingView::applyScrollBarColours() { quorvel::applyScrollBarColours(*scroll_->verticalScrollBar()); }

void OnboardingView::refresh() {
  const OnboardingFacts now = facts();
  // Rebuilt on every refresh, since the hotkey named in the phrase can change with the settings.
  applyRichTexts();
  const char* hint = now.handsFreeHint();
  if (hint != nullptr) handsFreeHint_->setText(Localizer::tr(hint));
  handsFreeHint_->setVisible(hint != nullptr);
  refreshBanner(now);

  const std::pair<bool, OnboardingFacts::MicrophoneAction> microphone{now.microphoneGranted(), now.microphoneAction()};
  // The first refresh always sets the row, because microphoneShown_ starts empty. After that,
  // refreshes with the same granted flag and action leave the row's controls as they are.
  if (microphoneShown_ != microphone) {
    microphoneShown_ = microphone;
    microphoneRow_->set(now.microphoneDetail(), now.microphoneGranted());
  }
  if (accessibilityShown_ != now.accessibilityGranted) {
    accessibilityShown_ = now.accessibilityGranted;
    accessibilityRow_->set(now.accessibilityDetail(), now.accessibilityGranted);
  }

  const bool ready = now.ready();
  done_->setEnabled(ready);
  const char* caption = now.footerCaption();
  footerCaption_->setText(caption != nullptr ? Localizer::tr(caption) : QString());
  footerCaption_->setVisible(caption != nullptr);
  // The box takes input only once both permissions are granted, the same condition as Done.
  box_->setInputEnabled(ready);
  refreshTryStatus(now);
  // The banner's and the rows' buttons are made again, at the end of the window's Tab order.
  followInTabOrder(tabOrder_);
}

void OnboardingView::refreshBanner(const OnboardingFacts& facts) {
  // The app's name is wanted only when showsConflict holds; otherwise no banner is wanted.
  const std::optional<std::string> wanted = facts.showsConflict() ? facts.conflictingApp : std::nullopt;
  // Nothing to do while the banner on show is for the same app. With no banner and none wanted,
  // the steps below just hide the empty slot.
  if (banner_ != nullptr && wanted == bannerApp_) return;
  // banner_ is cleared before a new banner is made, so it is null whenever no conflict is shown.
  discardLater(std::exchange(banner_, nullptr), bannerSlot_->layout());
  bannerApp_ = wanted;
  bannerSlot_->setVisible(wanted.has_value());
  if (!wanted) return;
  auto* button = rowButton("Switch to Right ⌥ Option", "onboarding.switchToRightOption", this,
                           [this] { switchToRightOption(); });
  // The app's name is shown as given: the banner's text is plain.
  banner_ = new NoticeBanner(StatusGlyph::Kind::warning,
                             Localizer::format("%@ also listens to Right ⌘ Command — both apps would type the text.",
                                               {QString::fromStdString(*wanted)}),
                             button);
  banner_->setObjectName(QStringLiteral("onboarding.conflict"));
  bannerSlot_->layout()->addWidget(banner_);
}

void OnboardingView::switchToRightOption() {
  // The edit sets the hotkey to rightOption, which makes showsConflict false; the refresh then
  // removes the banner and names the new key in the phrase.
  editConfig(*dependencies_.config, [](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; },
             [this] { refresh(); });
}

void OnboardingView::refreshTryStatus(const OnboardingFacts& facts) {
  // The status depends on readiness, the model's current dictation kind and what the box holds.
  const TryStatus::Kind kind = TryStatus::decide(facts.ready(), dependencies_.model->dictation().get().kind(), box_->text());
  const bool works = kind == TryStatus::Kind::works;
  // The works state has its own row with a glyph, so the caption is updated and shown only for the
  // other kinds.
  if (!works) tryCaption_->setText(TryStatus::text(kind, facts.hotkey));
  tryCaption_->setVisible(!works);
  tryWorks_->setVisible(works);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
  if (box_ != nullptr && watched == box_->editor() && event->type() == QEvent::FocusIn) {
    // The whole box with its ring: the scroll area alone shows only the editor's cursor line.
    const QRect box = box_->geometry();
    // The margins, half the box's size plus one on each axis around its centre, ask for the whole
    // box with its ring in view; a box 90 high gives 46 above and below the centre.
    scroll_->ensureVisible(box.center().x(), box.center().y(), box.width() / 2 + 1, box.height() / 2 + 1);
  }
  // The slot moves with its section: either one's move or resize places the box again.
  if ((watched == boxSlot_ || watched == boxSlot_->parentWidget()) &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // The slot's position in the box's parent's coordinates, grown by kRing on every side so the
    // ring surrounds the slot.
    const QRect slot(boxSlot_->mapTo(box_->parentWidget(), QPoint()), boxSlot_->size());
    box_->setGeometry(slot.adjusted(-TryItBox::kRing, -TryItBox::kRing, TryItBox::kRing, TryItBox::kRing));
  }
  // Events are only watched, never consumed.
  return QWidget::eventFilter(watched, event);
}

void OnboardingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background is painted with the current appearance's colour on each paint.
  painter.fillRect(rect(), Palette::background().current());
}

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A second showEvent while the timer is already running starts no second timer; without a
  // scheduler there is no polling at all.
  if (!poll_.active() && dependencies_.scheduler != nullptr) {
    // The timer is the view's and dies with it, so its work never outlives the view.
    poll_ = dependencies_.scheduler->every(kPollSeconds, [this] { dependencies_.model->refreshPermissions(); });
  }
}

void OnboardingView::hideEvent(QHideEvent* event) {
  // No polling while the page is hidden; the next show starts it again.
  poll_.cancel();
  QWidget::hideEvent(event);
}

}  // namespace quorvel
