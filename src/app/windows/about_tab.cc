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
#include "app/windows/privacy_sheet.h"
#include "app/windows/url_opener.h"

namespace quorvel {
namespace {

constexpr QuorvelButtonStyle kLinkButton{QuorvelButtonStyle::Kind::secondary, 28};
constexpr int kIconSize = 72;

// The app's window icon, or, when it has none, its waveform on an ink tile.
QPixmap appIcon(qreal ratio) {
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon.pixmap(QSize(kIconSize, kIconSize), ratio);
  QPixmap tile(QSize(kIconSize, kIconSize) * ratio);
  tile.setDevicePixelRatio(ratio);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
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

  auto* description = new ThemedLabel(
      Localizer::tr("Hold the key, speak, release — the text appears where the cursor is. Speech is recognised on "
                    "this Mac with GigaAM v3; sound and text never leave this Mac."),
      Fonts::system(13), Palette::text2(), true);
  description->setObjectName(QStringLiteral("description"));
  description->setAlignment(Qt::AlignHCenter);
  description->setFixedWidth(420);
  column->addWidget(description, 0, Qt::AlignHCenter);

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
  column->setAlignment(links, Qt::AlignHCenter);
  column->addStretch(1);

  connect(privacy, &QAbstractButton::clicked, this,
          [this] {
            showSheet("Privacy", PrivacySheet::Rendering::inlineMarkdown, "The privacy statement is missing from the app.",
                      AppModel::privacyPolicyURL());
          });
  connect(terms, &QAbstractButton::clicked, this, [this] {
    if (dependencies_.urls) dependencies_.urls->open(AppModel::termsURL());
  });
  connect(notices, &QAbstractButton::clicked, this, [this] {
    // Nothing to show when the notices were not shipped.
    if (!dependencies_.resource || !dependencies_.resource("THIRD_PARTY_NOTICES", "md")) return;
    // As a text editor shows it: licence texts are not Markdown.
    showSheet("THIRD_PARTY_NOTICES", PrivacySheet::Rendering::plainText, "", std::nullopt);
  });
}

void AboutTab::showSheet(const char* name, PrivacySheet::Rendering rendering, const char* missing,
                         std::optional<std::string> footerLink) {
  if (sheet_) return;
  const auto file = dependencies_.resource ? dependencies_.resource(name, "md") : std::nullopt;
  sheet_ = new PrivacySheet(file, rendering, missing, std::move(footerLink), dependencies_.urls.get(), this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->open();
}

}  // namespace quorvel
