/*
 * Shows a shipped document in a fixed-size, window-modal dialog. Show picks the file name, window
 * title, rendering and missing-text key for the requested document, asks the resource locator for
 * the file and builds the sheet. The constructor reads the file through readText, fills a
 * read-only browser that follows no links, and adds Close. A missing or unreadable file shows the
 * missing text, except that show returns null when the notices file is not found.
 */
#include "app/windows/privacy_sheet.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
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

namespace quorvel {

std::optional<QString> PrivacySheet::readText(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  QFile input(QString::fromStdString(file->string()));
  // Rejects a file whose reported size is already over 1 MiB (1,048,576 bytes) before reading
  // anything.
  if (!input.open(QIODevice::ReadOnly) || input.size() > kMaxTextBytes) return std::nullopt;
  // Reads one byte past the limit, so a file that grew after the size check is still caught:
  // reading 1,048,577 bytes means too large.
  const QByteArray bytes = input.read(kMaxTextBytes + 1);
  if (bytes.size() > kMaxTextBytes) return std::nullopt;
  // Decodes the whole buffer at once. Any invalid UTF-8 sets hasError, and the text is then
  // rejected rather than shown with replacement characters.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

PrivacySheet* PrivacySheet::show(Document document, const ResourceLocator& resource, QWidget* parent) {
  struct Shown {
    const char* name;
    const char* title;  // the window's: the document's name
    Rendering rendering;
    const char* missing;
  };
  // The licence notices as a text editor shows them: licence texts are not Markdown.
  const Shown shown =
      document == Document::privacy
          ? Shown{"Privacy", "Privacy", Rendering::inlineMarkdown, "The privacy statement is missing from the app."}
      : document == Document::terms
          ? Shown{"Terms", "Terms of Use", Rendering::inlineMarkdown, "The terms of use are missing from the app."}
          : Shown{"THIRD_PARTY_NOTICES", "Third-Party Licenses", Rendering::plainText, ""};
  // Without a locator there is no file. The extension is md for all three documents, including the
  // plain-text notices.
  const auto file = resource ? resource(shown.name, "md") : std::nullopt;
  // Only the notices open nothing when absent; privacy and terms still open a sheet that shows
  // their missing text.
  if (!file && document == Document::notices) return nullptr;
  auto* sheet = new PrivacySheet(file, shown.rendering, shown.missing, parent);
  sheet->setWindowTitle(Localizer::tr(shown.title));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // Open shows the sheet without blocking. With WA_DeleteOnClose the dialog deletes itself once
  // closed, so the returned pointer is valid only until then.
  sheet->open();
  return sheet;
}

PrivacySheet::PrivacySheet(const std::optional<std::filesystem::path>& file, Rendering rendering, const char* missing,
                           QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("privacySheet"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(560, 480);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Palette::background().current());
  colours.setColor(QPalette::Base, Palette::background().current());
  colours.setColor(QPalette::Text, Palette::text().current());
  colours.setColor(QPalette::WindowText, Palette::text().current());
  // Links take the plain text colour, so they do not stand out from the text around them.
  colours.setColor(QPalette::Link, Palette::text().current());
  setPalette(colours);
  setAutoFillBackground(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  text_ = new QTextBrowser;
  text_->setObjectName(QStringLiteral("text"));
  text_->setFrameShape(QFrame::NoFrame);
  // With both off, clicking a link neither loads it in the browser nor hands it to the system.
  text_->setOpenLinks(false);
  text_->setOpenExternalLinks(false);
  text_->setFont(Fonts::system(13));
  text_->setPalette(colours);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QTextDocument* document = text_->document();
  document->setDefaultFont(Fonts::system(13));
  // The rendering is chosen only when the text was read; otherwise the translated missing key is
  // shown as plain text.
  if (const auto text = readText(file); !text) {
    document->setPlainText(Localizer::tr(missing));
  } else if (rendering == Rendering::inlineMarkdown) {
    renderInlineMarkdown(*text, *document);
  } else {
    document->setPlainText(*text);
  }
  QTextBlockFormat spacing;
  // Adds 3 px between the lines of every block. It is applied after filling, so it covers the text
  // whichever rendering produced it.
  spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
  QTextCursor all(document);
  all.select(QTextCursor::Document);
  all.mergeBlockFormat(spacing);
  // Read from the top: the browser would otherwise show where filling it left its cursor, the end.
  text_->moveCursor(QTextCursor::Start);
  column->addWidget(text_, 1);

  auto* footer = new QHBoxLayout;
  footer->addStretch();
  auto* close = new StyledButton("Close", {QuorvelButtonStyle::Kind::primary, 32});
  close->setObjectName(QStringLiteral("close"));
  footer->addWidget(close);
  column->addLayout(footer);
  connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
  // Initial focus goes to Close rather than to the browser.
  close->setFocus();
}

void PrivacySheet::keyPressEvent(QKeyEvent* event) {
  // Return and the keypad's Enter both accept; any other key, Escape included, goes to QDialog's
  // own handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quorvel
