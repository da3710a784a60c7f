/*
 * Builds the About page as one centred column: the icon, the app name, a selectable version line,
 * a description that follows the model the engine reports, and three buttons that each open a
 * privacy sheet. When a model is given, a subscription to its engine info refreshes the
 * description. Only one sheet is open at a time.
 */
#include "app/windows/about_tab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/styled_button.h"
#include "app/design/symbols.h"
#include "app/design/themed_label.h"
#include "app/state/app_model.h"
#include "app/support/localizer.h"
#include "app/windows/fitted_text.h"
#include "app/windows/privacy_sheet.h"

namespace quorvel {
namespace {

constexpr QuorvelButtonStyle kLinkButton{QuorvelButtonStyle::Kind::secondary, 28};
constexpr int kIconSize = 72;
constexpr int kDescriptionWidth = 420;

// The app's window icon, or, when it has none, its waveform on an ink tile.
QPixmap appIcon(qreal ratio) {
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon.pixmap(QSize(kIconSize, kIconSize), ratio);
  // The pixmap is sized in device pixels and tagged with the ratio, so at ratio 2 a 72-point tile
  // is 144×144 pixels and still lays out as 72 points.
  QPixmap tile(QSize(kIconSize, kIconSize) * ratio);
  tile.setDevicePixelRatio(ratio);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The shape is inset by 2 points with a 16-point corner radius; the waveform fills the middle
  // 36×36 points, 18 points from each edge.
  shape.addRoundedRect(QRectF(2, 2, kIconSize - 4, kIconSize - 4), 16, 16);
  painter.fillPath(shape, Palette::ink().current());
  Symbols::paint(painter, u"waveform", QRectF(18, 18, kIconSize - 36, kIconSize - 36), Palette::onInk().current());
  return tile;
}

}  // namespace

AboutTab::AboutTab(const SettingsDependencies& dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies) {
  setObjectName(QStringLiteral("page.about"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 48, 32, 24);
  column->setSpacing(12);

  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("appIcon"));
  // The ratio is read once, at construction, so the pixmap does not follow a later move to a
  // screen with a different ratio.
  icon->setPixmap(appIcon(devicePixelRatioF()));
  icon->setFixedSize(kIconSize, kIconSize);
  column->addWidget(icon, 0, Qt::AlignHCenter);

  // The name is the name: never looked up.
  auto* name = new ThemedLabel(QStringLiteral("Quorvel"), Fonts::system(22, QFont::DemiBold), Palette::text(), false);
  name->setObjectName(QStringLiteral("appName"));
  column->addWidget(name, 0, Qt::AlignHCenter);

  auto* version = new ThemedLabel(
      Localizer::format("Version %@ (%@)", {QString::fromStdString(dependencies_.buildInfo.version),
                                            QString::fromStdString(dependencies_.buildInfo.build)}),
      Fonts::system(12), Palette::text3(), false);
  version->setObjectName(QStringLiteral("version"));
  version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(version, 0, Qt::AlignHCenter);

  description_ = new ThemedLabel(QString(), Fonts::system(13), Palette::text2(), true);
  description_->setObjectName(QStringLiteral("description"));
  description_->setAlignment(Qt::AlignHCenter);
  // The same kDescriptionWidth is passed to setFittedText in showDescription, so the text is
  // fitted at the width it is shown at.
  description_->setFixedWidth(kDescriptionWidth);
  // Centred by a row, not by the column's alignment: the column would take the text's height
  // at its own width, and a longer text (a set's own model name) would lose its last line.
  auto* centred = new QHBoxLayout;
  centred->addStretch();
  centred->addWidget(description_);
  centred->addStretch();
  column->addLayout(centred);
  showDescription();
  // Without a model there is no subscription, and the description keeps the shipped model's text.
  if (dependencies_.model != nullptr) {
    // The callback ignores the value it receives and has showDescription read the current one; the
    // subscription is kept in engineInfoChanged_.
    engineInfoChanged_ = dependencies_.model->engineInfo().subscribe([this](const auto&) { showDescription(); });
  }

  column->addSpacing(6);
  auto* links = new QHBoxLayout;
  links->setSpacing(10);
  auto* privacy = new StyledButton("Privacy", kLinkButton);
  privacy->setObjectName(QStringLiteral("privacy"));
  auto* terms = new StyledButton("Terms of Use", kLinkButton);
  terms->setObjectName(QStringLiteral("terms"));
  auto* notices = new StyledButton("Third-Party Licenses", kLinkButton);
  notices->setObjectName(QStringLiteral("thirdPartyLicenses"));
  links->addWidget(privacy);
  links->addWidget(terms);
  links->addWidget(notices);
  column->addLayout(links);
  // Centres the row of links; the stretch added below pushes the whole column to the top.
  column->setAlignment(links, Qt::AlignHCenter);
  column->addStretch(1);

  connect(privacy, &QAbstractButton::clicked, this, [this] { showSheet(PrivacySheet::Document::privacy); });
  connect(terms, &QAbstractButton::clicked, this, [this] { showSheet(PrivacySheet::Document::terms); });
  connect(notices, &QAbstractButton::clicked, this, [this] { showSheet(PrivacySheet::Document::notices); });
}

void AboutTab::showDescription() {
  // The model the engine loaded, once it said; until then the one the app ships with.
  const auto& info = dependencies_.model != nullptr ? dependencies_.model->engineInfo().get() : std::nullopt;
  setFittedText(
      *description_,
      info ? Localizer::format("Hold the key, speak, release — the text appears where the cursor is. Speech is "
                               "recognised on this Mac with %@; sound and text never leave this Mac.",
                               {QString::fromStdString(info->modelName())})
           : Localizer::tr("Hold the key, speak, release — the text appears where the cursor is. Speech is recognised "
                           "on this Mac with GigaAM v3; sound and text never leave this Mac."),
      kDescriptionWidth);
}

void AboutTab::showSheet(PrivacySheet::Document document) {
  // While a sheet is open, further link clicks do nothing; sheet_ is a QPointer, so it turns null
  // when the sheet is destroyed and the next click opens a new one.
  if (sheet_) return;
  sheet_ = PrivacySheet::show(document, dependencies_.resource, this);
}

}  // namespace quorvel
