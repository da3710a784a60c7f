/*
 * Adds one leading space to new text only when the setting is on, a previous insertion exists,
 * both app IDs are known and equal, and that insertion lies within the window and not in the
 * future; text that starts with whitespace or a closing mark gets none.
 */
#include "app/dictation/auto_space_policy.h"

#include <QList>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <array>

namespace quorvel {
namespace {

// Characters that attach to the word before them.
constexpr std::array<char16_t, 15> kNoSpaceBefore = {u'.', u',', u'!', u'?', u';', u':', u')', u']', u'}',
                                                     u'\u00BB', u'\u201D', u'\u2026', u'%', u'\'', u'"'};

bool attachesToPrevious(QStringView character) {
  if (character.size() != 1) return false;
  for (char16_t c : kNoSpaceBefore) {
    if (character[0] == QChar(c)) return true;
  }
  return false;
}

}  // namespace

QString AutoSpacePolicy::apply(const QString& text, const std::optional<std::string>& bundleID,
                               double now, bool enabled) const {
  if (!enabled || !last_ || text.isEmpty()) return text;
  if (!bundleID || !last_->bundleID || *bundleID != *last_->bundleID) return text;
  // Written negated so that a NaN difference also leaves the text unchanged.
  if (!(now - last_->time < window_) || last_->time > now) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  // When the finder reports no boundary, the whole text counts as the first grapheme.
  const QStringView first = QStringView(text).first(end > 0 ? end : text.size());
  // Only a one-unit first grapheme can attach: "," stays ",", while "hi" becomes " hi".
  if (QChar::isSpace(first.toUcs4().value(0)) || attachesToPrevious(first)) return text;
  return QLatin1Char(' ') + text;
}

}  // namespace quorvel
