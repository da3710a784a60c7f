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

class AlertAccessible : public QAccessibleWidget {
 public:
  explicit AlertAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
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
  // Setting the name posts the name change itself; the alert makes readers speak it.
  source_->setAccessibleName(text);
  QAccessibleEvent alert(source_.get(), QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace quorvel
