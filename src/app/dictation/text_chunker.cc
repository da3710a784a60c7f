/*
 * Walks grapheme boundaries and closes each piece at the last boundary that keeps it within the
 * limit.
 */
#include "app/dictation/text_chunker.h"

#include <QTextBoundaryFinder>

namespace quorvel {

QStringList TextChunker::chunks(const QString& text, qsizetype maxUTF16) {
  QStringList out;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype chunkStart = 0;
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
    if (end - chunkStart > maxUTF16 && start > chunkStart) {
      out.append(text.mid(chunkStart, start - chunkStart));
      chunkStart = start;
    }
    start = end;
  }
  if (text.size() > chunkStart) out.append(text.mid(chunkStart));
  return out;
}

}  // namespace quorvel
