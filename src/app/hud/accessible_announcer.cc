#include "app/hud/accessible_announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace quorvel {
namespace {

class AnnouncementSource : public QWidget {
 public:
  AnnouncementSource() { setObjectName(QStringLiteral("hudAnnouncement")); }
};

// An alert that says it is on screen: screen readers present an alert when it starts showing,
// and skip elements that are not.
class AlertAccessible : public QAccessibleWidget {
 public:
  explicit AlertAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    shown.invisible = false;
    shown.offscreen = false;
    return shown;
  }
};

QAccessibleInterface* alertFactory(const QString&, QObject* object) {
  if (object && object->objectName() == QLatin1String("hudAnnouncement") && dynamic_cast<AnnouncementSource*>(object)) {
    return new AlertAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer() {
  static const bool installed = [] {
    QAccessible::installFactory(alertFactory);
    return true;
  }();
  (void)installed;
  source_ = std::make_unique<AnnouncementSource>();
}

AccessibleAnnouncer::~AccessibleAnnouncer() = default;

void AccessibleAnnouncer::announce(const QString& text) {
  // The alert, named with the text, goes and shows again: AT-SPI readers speak an alert as it
  // starts showing (this Qt passes no Alert event on to AT-SPI).
  source_->setAccessibleName(text);
  for (const QAccessible::Event event : {QAccessible::ObjectHide, QAccessible::ObjectShow}) {
    QAccessibleEvent change(source_.get(), event);
    QAccessible::updateAccessibility(&change);
  }
}

}  // namespace quorvel
