#pragma once

#include <QString>

class QTextDocument;

namespace quorvel {

// Fills `document` with `markdown` read for its inline syntax only: emphasis, code spans and
// links are rendered; headings, lists, quotes, rules and fences stay plain text with their
// markers, and every line break and blank line stays as written. Raw HTML stays text.
void renderInlineMarkdown(const QString& markdown, QTextDocument& document);

}  // namespace quorvel
