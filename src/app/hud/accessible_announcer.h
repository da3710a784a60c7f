#pragma once

#include <memory>

#include "app/hud/announcer.h"

class QWidget;

namespace quorvel {

// Announces through the accessibility bus. Qt 6.4 has no announcement event (it came in 6.8),
// so the nearest a screen reader speaks is used: a notification element named with the text that
// starts showing. It has no window of its own.
class AccessibleAnnouncer final : public Announcer {
 public:
  AccessibleAnnouncer();
  ~AccessibleAnnouncer() override;

  void announce(const QString& text) override;

  // The element the announcements come from.
  QWidget* source() const { return source_.get(); }

 private:
  std::unique_ptr<QWidget> source_;
};

}  // namespace quorvel
