/*
 * Formats numbers in the locale. seconds trims trailing zeros down to the minimum digit count, and
 * duration chooses between milliseconds and seconds with one fraction digit.
 */
#include "app/windows/seconds_format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "app/support/localizer.h"

namespace quorvel {

QString seconds(double value, int minDigits, int maxDigits) {
  const QLocale locale;
  // A maximum below the minimum is raised to it.
  maxDigits = std::max(minDigits, maxDigits);
  QString text = locale.toString(value, 'f', maxDigits);
  // Trailing zeros beyond the lower bound go, and the separator with them when none is left.
  const QString point = locale.decimalPoint();
  const qsizetype separator = text.lastIndexOf(point);
  if (separator < 0 || maxDigits == minDigits) return text;
  const QString zero = locale.zeroDigit();
  qsizetype end = text.size();
  const qsizetype keep = separator + point.size() + minDigits;
  while (end > keep && text.mid(end - zero.size(), zero.size()) == zero) end -= zero.size();
  if (end == separator + point.size()) end = separator;
  text.truncate(end);
  return text;
}

QString duration(double milliseconds) {
  const double rounded = std::round(milliseconds);
  // The test uses the rounded value: 999.6 rounds to 1000 and comes out as "1.0 s". Non-finite
  // values also take the seconds branch.
  if (std::isfinite(rounded) && rounded < 1000) {
    return Localizer::format("%lld ms", {QString::number(static_cast<long long>(rounded))});
  }
  return Localizer::format("%@ s", {seconds(milliseconds / 1000, 1, 1)});
}

}  // namespace quorvel
