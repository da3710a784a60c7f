/*
 * Compares texts by Unicode scalar, so a surrogate pair is never split: `next` yields what the
 * committed text adds to `typed`, `remainder` what the final text adds, and `part` maps an
 * insert's report back to its piece.
 */
#include "app/dictation/live_text.h"

#include <QList>
#include <algorithm>

#include "app/dictation/text_inserter.h"

namespace quorvel {
namespace {

// `text` without its first `count` scalars.
QString dropScalars(const QString& text, qsizetype count) {
  const QList<uint> scalars = text.toUcs4();
  if (count >= scalars.size()) return {};
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + count,
                           scalars.size() - count);
}

qsizetype commonPrefix(const QList<uint>& a, const QList<uint>& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

QString LiveText::normalized(const QString& text) {
  const QString clean = TextInserter::sanitized(text);
  const QList<uint> scalars = clean.toUcs4();
  qsizetype leading = 0;
  while (leading < scalars.size() && QChar::isSpace(scalars[leading])) ++leading;
  return dropScalars(clean, leading);
}

// For example, typed "Hello" and committed " Hello world" normalizes to "Hello world", which
// covers all 5 typed scalars, so " world" is returned; "Help" shares only 3 and stops the session
// for good.
std::optional<QString> LiveText::next(const QString& committed) {
  if (stopped) return std::nullopt;
  const QList<uint> n = normalized(committed).toUcs4();
  const QList<uint> done = typed.toUcs4();
  if (commonPrefix(n, done) == done.size()) {
    if (n.size() == done.size()) return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(n.constData()) + done.size(),
                             n.size() - done.size());
  }
  stopped = true;
  diverged = true;
  return std::nullopt;
}

LiveText::Remainder LiveText::remainder(const QString& text) const {
  const QString n = normalized(text);
  const QList<uint> done = typed.toUcs4();
  const qsizetype shared = commonPrefix(n.toUcs4(), done);
  // Typed "Hello wor" and final "Hello there" share 6 scalars, so this gives "there" with
  // consistent false.
  return {dropScalars(n, shared), shared == done.size()};
}

QString LiveText::part(const QString& piece, const QString& inserted, const QString& handed) {
  // Piece "Hi" handed as " Hi" gives extra 1: an inserted " H" then yields "H", and an inserted "
  // " yields nothing.
  const qsizetype extra = std::max<qsizetype>(0, handed.toUcs4().size() - piece.toUcs4().size());
  return dropScalars(inserted, extra);
}

}  // namespace quorvel
