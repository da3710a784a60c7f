#pragma once

class QLabel;
class QString;

namespace quorvel {

// Makes `label`, still without text, a heading for assistive technology, then gives it `text`:
// the mark has to come before the label's first accessibility event, which its text sends.
void showAsHeading(QLabel& label, const QString& text);

}  // namespace quorvel
