#pragma once

#include <memory>
#include <string>

namespace quorvel {

class X11Connection;

// The app's own connection to the X server, opened once at start, before any toolkit that would
// abort without one, and kept for the desktop's X parts made over it later. GUI thread only.
class DesktopDisplay {
 public:
  // At `display` (empty: $DISPLAY); one that no X server answered says why.
  static DesktopDisplay open(const std::string& display = {});
  DesktopDisplay(DesktopDisplay&&) noexcept;
  DesktopDisplay& operator=(DesktopDisplay&&) noexcept;
  ~DesktopDisplay();

  bool answers() const { return connection_ != nullptr; }

  // The connection, for the caller to keep (null: no X server answered, or it was taken
  // before). Once, after the QGuiApplication is made.
  std::unique_ptr<X11Connection> take();
  // Why there is no connection to take.
  const std::string& why() const { return why_; }

 private:
  DesktopDisplay(std::unique_ptr<X11Connection> connection, std::string why);

  std::unique_ptr<X11Connection> connection_;
  std::string why_;
};

}  // namespace quorvel
