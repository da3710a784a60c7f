#pragma once

#include <QString>

namespace quorvel {

// A seconds value (or any plain number) as the settings window shows it: in the user's locale,
// its separators and grouping, with at least `minDigits` and at most `maxDigits` fraction
// digits. No unit: callers add " s" or their own words.
QString seconds(double value, int minDigits, int maxDigits);

// A time a person reads at a glance, with its unit: whole milliseconds below a second ("230 ms"),
// else seconds with one fraction digit ("1.3 s").
QString duration(double milliseconds);

}  // namespace quorvel
