/*
 * Tests renderInlineMarkdown, which fills a QTextDocument from markdown: only inline emphasis,
 * code and links become formatting, while block syntax stays as literal text.
 */
#include "app/windows/inline_markdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(InlineMarkdownTest, BlockSyntaxAndLineBreaksStayAsWritten) {
  struct Case {
    const char* markdown;
    const char* shown;
  };
  // Each case gives the markdown and the plain text the document must hold. Block markers, fences,
  // tables and HTML tags stay, inline markers inside them are removed, CRLF becomes LF and a
  // trailing newline is dropped.
  const Case cases[] = {
      {"# Heading", "# Heading"},
      {"## **Bold** heading", "## Bold heading"},
      {"- item\n- *second*", "- item\n- second"},
      {"  * nested\n1. first\n2) second", "  * nested\n1. first\n2) second"},
      {"> quoted", "> quoted"},
      {"---\n***\n___", "---\n***\n___"},
      {"```\ncode\n```", "```\ncode\n```"},
      {"Title\n===", "Title\n==="},
      {"[ref]: https://example.org", "[ref]: https://example.org"},
      {"| a | b |\n|---|---|", "| a | b |\n|---|---|"},
      {"one\n\n\ntwo\n", "one\n\n\ntwo"},
      {"    indented", "    indented"},
      {"line\r\nbreak", "line\nbreak"},
      {"<b>not bold</b> <i>x</i>", "<b>not bold</b> <i>x</i>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    QTextDocument document;
    renderInlineMarkdown(QString::fromUtf8(c.markdown), document);
    EXPECT_EQ(document.toPlainText().toStdString(), c.shown);
    // The first block has no heading level and no list, so block syntax gets no block format.
    EXPECT_EQ(document.firstBlock().blockFormat().headingLevel(), 0);
    EXPECT_EQ(document.firstBlock().textList(), nullptr);
  }
}

TEST(InlineMarkdownTest, InlineSyntaxIsRendered) {
  QTextDocument document;
  QFont text;
  text.setPixelSize(13);
  document.setDefaultFont(text);
  renderInlineMarkdown("- **strong** and *soft*, `code` and [a link](https://example.org/privacy/) plain", document);
  EXPECT_EQ(document.toPlainText(), "- strong and soft, code and a link plain");
  EXPECT_GE(document.find("strong").charFormat().fontWeight(), QFont::Bold);
  EXPECT_TRUE(document.find("soft").charFormat().fontItalic());
  EXPECT_TRUE(document.find("code").charFormat().fontFixedPitch());
  // Code keeps the document's 13 px default size.
  EXPECT_EQ(document.find("code").charFormat().font().pixelSize(), 13);
  EXPECT_EQ(document.find("a link").charFormat().anchorHref(), "https://example.org/privacy/");
  // Formats end with their span: the text after the link is neither bold nor a link.
  const QTextCharFormat after = document.find("plain").charFormat();
  EXPECT_LT(after.fontWeight(), QFont::Bold);
  EXPECT_FALSE(after.isAnchor());
  // The leading list marker is plain text, not part of the bold run.
  EXPECT_LT(document.find("- ").charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace quorvel
