/*
 * Lets a label be reported to assistive technology as a heading. showAsHeading marks the label
 * with a property, and a factory installed once per process answers for marked labels with a
 * heading element whose name falls back to the label's text.
 */
#include "app/windows/accessible_heading.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace quorvel {
namespace {

constexpr const char* kHeadingProperty = "quorvelHeading";

class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    const QString own = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !own.isEmpty()) return own;
    return static_cast<const QLabel*>(widget())->text();
  }
};

QAccessibleInterface* headingFactory(const QString&, QObject* object) {
  auto* label = qobject_cast<QLabel*>(object);
  // Objects that are not labels, and labels that are not marked, get null, which leaves them to
  // Qt's other factories.
  if (label == nullptr || !label->property(kHeadingProperty).toBool()) return nullptr;
  return new HeadingAccessible(label);
}

}  // namespace

void showAsHeading(QLabel& label, const QString& text) {
  static const bool installed = [] {
    QAccessible::installFactory(headingFactory);
    return true;
  }();
  (void)installed;
  label.setProperty(kHeadingProperty, true);
  label.setText(text);
}

}  // namespace quorvel
