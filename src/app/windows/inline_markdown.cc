#include "app/windows/inline_markdown.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>

namespace quorvel {
namespace {

constexpr auto kFeatures = QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                           QTextDocument::MarkdownNoHTML);

// The markers of block syntax at the start of a line: indentation, headings, list items and
// quotes, however nested.
qsizetype blockMarkerLength(const QString& line) {
  static const QRegularExpression markers(
      QStringLiteral(R"(^(?:[ \t]*(?:#{1,6}(?=[ \t]|$)|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$)|>))*[ \t]*)"));
  return markers.match(line).capturedLength();
}

// Whether `span`, one line read as Markdown, came out as a plain paragraph: what is left of
// block syntax (a rule, a fence, a table, a link definition) is shown as written instead.
bool isPlainParagraph(const QTextDocument& span) {
  if (span.blockCount() != 1 || !span.rootFrame()->childFrames().isEmpty()) return false;
  const QTextBlock block = span.firstBlock();
  const QTextBlockFormat format = block.blockFormat();
  return !block.text().isEmpty() && block.textList() == nullptr && format.headingLevel() == 0 &&
         !format.hasProperty(QTextFormat::BlockCodeFence) && !format.hasProperty(QTextFormat::BlockCodeLanguage) &&
         !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) &&
         !format.hasProperty(QTextFormat::BlockQuoteLevel);
}

}  // namespace

void renderInlineMarkdown(const QString& markdown, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);
  const QTextCharFormat plain;
  QTextCharFormat size;
  QFont sized;
  const QFont text = document.defaultFont();
  if (text.pixelSize() > 0) {
    sized.setPixelSize(text.pixelSize());
  } else {
    sized.setPointSizeF(text.pointSizeF());
  }
  size.setFont(sized, QTextCharFormat::FontPropertiesSpecifiedOnly);
  QStringList lines = markdown.split(QLatin1Char('\n'));
  if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();  // the file's final line break
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (i > 0) cursor.insertBlock(QTextBlockFormat(), plain);
    const qsizetype marker = blockMarkerLength(line);
    cursor.insertText(line.left(marker), plain);
    const QString rest = line.mid(marker);
    if (rest.isEmpty()) continue;
    QTextDocument span;
    span.setMarkdown(rest, kFeatures);
    if (isPlainParagraph(span)) {
      const int start = cursor.position();
      cursor.insertFragment(QTextDocumentFragment(&span));
      // Code spans come in the system's fixed font at its own size: every span keeps the text's.
      QTextCursor inserted(&document);
      inserted.setPosition(start);
      inserted.setPosition(cursor.position(), QTextCursor::KeepAnchor);
      inserted.mergeCharFormat(size);
    } else {
      cursor.insertText(rest, plain);
    }
    cursor.setCharFormat(plain);
  }
}

}  // namespace quorvel
