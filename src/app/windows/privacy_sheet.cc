#include "app/windows/privacy_sheet.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/styled_button.h"
#include "app/support/localizer.h"
#include "app/windows/inline_markdown.h"
#include "app/windows/url_opener.h"

namespace quorvel {

std::optional<QString> PrivacySheet::readText(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  QFile input(QString::fromStdString(file->string()));
  if (!input.open(QIODevice::ReadOnly) || input.size() > kMaxTextBytes) return std::nullopt;
  const QByteArray bytes = input.read(kMaxTextBytes + 1);
  if (bytes.size() > kMaxTextBytes) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

PrivacySheet::PrivacySheet(const std::optional<std::filesystem::path>& file, Rendering rendering, const char* missing,
                           std::optional<std::string> footerLink, UrlOpener* urls, QWidget* parent)
    : QDialog(parent), urls_(urls) {
  setObjectName(QStringLiteral("privacySheet"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(560, 480);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Palette::background().current());
  colours.setColor(QPalette::Base, Palette::background().current());
  colours.setColor(QPalette::Text, Palette::text().current());
  colours.setColor(QPalette::WindowText, Palette::text().current());
  colours.setColor(QPalette::Link, Palette::text().current());
  setPalette(colours);
  setAutoFillBackground(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  text_ = new QTextBrowser;
  text_->setObjectName(QStringLiteral("text"));
  text_->setFrameShape(QFrame::NoFrame);
  text_->setOpenLinks(false);
  text_->setOpenExternalLinks(false);
  text_->setFont(Fonts::system(13));
  text_->setPalette(colours);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QTextDocument* document = text_->document();
  document->setDefaultFont(Fonts::system(13));
  if (const auto text = readText(file); !text) {
    document->setPlainText(Localizer::tr(missing));
  } else if (rendering == Rendering::inlineMarkdown) {
    renderInlineMarkdown(*text, *document);
  } else {
    document->setPlainText(*text);
  }
  QTextBlockFormat spacing;
  spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
  QTextCursor all(document);
  all.select(QTextCursor::Document);
  all.mergeBlockFormat(spacing);
  connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (urls_) urls_->open(url.toString().toStdString());
  });
  column->addWidget(text_, 1);

  auto* footer = new QHBoxLayout;
  if (footerLink) {
    auto* link = new StyledButton("The full privacy policy is on the website", {QuorvelButtonStyle::Kind::link, 0});
    link->setObjectName(QStringLiteral("website"));
    link->setFont(Fonts::system(12));
    connect(link, &QAbstractButton::clicked, this, [this, address = *footerLink] {
      if (urls_) urls_->open(address);
    });
    footer->addWidget(link);
  }
  footer->addStretch();
  auto* close = new StyledButton("Close", {QuorvelButtonStyle::Kind::primary, 32});
  close->setObjectName(QStringLiteral("close"));
  footer->addWidget(close);
  column->addLayout(footer);
  connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
  close->setFocus();
}

void PrivacySheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quorvel
