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

// A notification that says it is on screen: screen readers speak a notification when it starts
// showing (an alert they receive and keep silent), and skip elements that are not on screen.
class NotificationAccessible : public QAccessibleWidget {
 public:
  explicit NotificationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    shown.invisible = false;
    shown.offscreen = false;
    return shown;
  }
};

QAccessibleInterface* notificationFactory(const QString&, QObject* object) {
  if (object && object->objectName() == QLatin1String("hudAnnouncement") && dynamic_cast<AnnouncementSource*>(object)) {
    return new NotificationAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer() {
  static const bool installed = [] {
    QAccessible::installFactory(notificationFactory);
    return true;
  }();
  (void)installed;
  source_ = std::make_unique<AnnouncementSource>();
}

AccessibleAnnouncer::~AccessibleAnnouncer() = default;

void AccessibleAnnouncer::announce(const QString& text) {
  // The notification, named with the text, goes and shows again: AT-SPI readers speak it as it
  // starts showing (this Qt passes no Alert event on to AT-SPI).
  source_->setAccessibleName(text);
  for (const QAccessible::Event event : {QAccessible::ObjectHide, QAccessible::ObjectShow}) {
    QAccessibleEvent change(source_.get(), event);
    QAccessible::updateAccessibility(&change);
  }
}

}  // namespace quorvel
