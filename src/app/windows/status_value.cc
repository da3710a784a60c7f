#include "app/windows/status_value.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>

#include "app/design/fonts.h"
#include "app/design/themed_label.h"

namespace quorvel {
namespace {

// The row as one static text named by its text: its glyph and label are not elements of their
// own, so a screen reader reads the status once.
class CombinedAccessible final : public QAccessibleWidget {
 public:
  explicit CombinedAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* combinedFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("quorvel::StatusValue") && object && object->isWidgetType()) {
    return new CombinedAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

StatusValue::StatusValue(StatusGlyph::Kind kind, const QString& text, QWidget* parent, int glyphSize) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(combinedFactory);
    return true;
  }();
  (void)installed;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new StatusGlyph(kind, glyphSize), 0, Qt::AlignVCenter);
  // An engine's message may be long: it wraps at the page's width instead of widening it.
  auto* label = new ThemedLabel(text, Fonts::system(13), StatusGlyph::colour(kind), true);
  label->setObjectName(QStringLiteral("text"));
  // All the width there is goes to the text, so that a long one wraps only at the row's end.
  row->addWidget(label, 1, Qt::AlignVCenter);
  setAccessibleName(text);
}

}  // namespace quorvel
