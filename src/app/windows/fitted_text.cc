#include "app/windows/fitted_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

namespace quorvel {

void setFittedText(QLabel& label, const QString& text, int width) {
  const QFontMetrics metrics(label.font());
  static const QRegularExpression word(QStringLiteral("\\S+"));
  QString shown;
  qsizetype at = 0;
  for (auto match = word.globalMatch(text); match.hasNext();) {
    const auto found = match.next();
    shown += text.mid(at, found.capturedStart() - at);
    // A pixel spare: the label lays a line out a little wider than the font's advance.
    if (metrics.horizontalAdvance(found.captured()) < width) {
      shown += found.captured();
    } else {
      // Word joiners keep the line from breaking at the ellipsis, which the text rules allow.
      shown += metrics.elidedText(found.captured(), Qt::ElideMiddle, width - 1)
                   .replace(QChar(0x2026), QStringLiteral("\u2060\u2026\u2060"));
    }
    at = found.capturedEnd();
  }
  shown += text.mid(at);
  label.setText(shown);
  const bool whole = shown == text;
  label.setToolTip(whole ? QString() : text);
  label.setAccessibleName(whole ? QString() : text);
}

}  // namespace quorvel
