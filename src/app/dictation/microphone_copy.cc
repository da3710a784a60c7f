/*
 * Builds the no-speech warning texts, choosing each by notice kind and by whether a device name is
 * known, and shortens the name by grapheme cluster so no user-perceived character is cut in half.
 */
#include "app/dictation/microphone_copy.h"

#include <QTextBoundaryFinder>

#include "app/support/localizer.h"

namespace quorvel {
namespace {

constexpr qsizetype kLongestName = 32;

QString trimmedSpacesAndTabs(QString text) {
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

MicrophoneCopy::MicrophoneCopy() : localize(&Localizer::tr) {}

QString MicrophoneCopy::shortName(const QString& name) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  qsizetype count = 0;
  qsizetype cut = 0;
  // `toNextBoundary` gives -1 past the end, which ends the loop; `cut` is the end of the 31st
  // grapheme. A 40-grapheme name thus keeps 31, loses trailing spaces and tabs, and gets an
  // ellipsis, while one of 32 graphemes passes unchanged.
  for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
    if (++count == kLongestName - 1) cut = end;
  }
  if (count <= kLongestName) return name;
  return trimmedSpacesAndTabs(name.left(cut)) + QChar(0x2026);
}

QString MicrophoneCopy::title(const NoSpeechNotice& notice) const {
  // Sound without speech is worded the same whatever the device, so the name is not looked at.
  if (notice.kind == NoSpeechNotice::soundWithoutSpeech) {
    return localize("No speech recognised — speak louder or closer to the microphone");
  }
  if (!notice.name) return localize("I can't hear anything: the microphone is sending silence");
  return Localizer::fill(localize("I can't hear anything: the microphone “%@” is sending silence"),
                         {shortName(QString::fromStdString(*notice.name))});
}

QString MicrophoneCopy::notificationTitle(const NoSpeechNotice& notice) const {
  if (notice.kind == NoSpeechNotice::soundWithoutSpeech) return localize("Quorvel hears sound, but no speech");
  if (!notice.name) return localize("The microphone is sending silence");
  return Localizer::fill(localize("The microphone “%@” is sending silence"),
                         {shortName(QString::fromStdString(*notice.name))});
}

}  // namespace quorvel
