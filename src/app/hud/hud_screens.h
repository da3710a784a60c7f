#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

namespace quorvel {

// Where the screens are and where the pointer is, in global coordinates (y down).
class HUDScreens {
 public:
  struct Screen {
    QRect frame;
    QRect available;  // without panels and docks
  };

  virtual ~HUDScreens() = default;
  virtual QPoint pointer() const = 0;
  // In the system's order; the primary screen is `primary()`, when there is any.
  virtual std::vector<Screen> screens() const = 0;
  virtual int primary() const = 0;  // index into screens(), or -1
};

}  // namespace quorvel
