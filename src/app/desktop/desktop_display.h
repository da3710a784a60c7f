#pragma once

#include <memory>
#include <string>

namespace quorvel {

class AppIdentity;
class DesktopInput;
class X11Connection;

// The app's own connection to the X server, opened once at start, before any toolkit that would
// abort without one, and kept for the desktop input made over it later. GUI thread only.
class DesktopDisplay {
 public:
  // At `display` (empty: $DISPLAY); one that no X server answered says why.
  static DesktopDisplay open(const std::string& display = {});
  DesktopDisplay(DesktopDisplay&&) noexcept;
  DesktopDisplay& operator=(DesktopDisplay&&) noexcept;
  ~DesktopDisplay();

  bool answers() const { return connection_ != nullptr; }

  // The X11 input over the connection, which it takes, or the null input that says why it
  // cannot type. Once, after the QGuiApplication is made; `identity` names the apps in front.
  std::unique_ptr<DesktopInput> input(std::shared_ptr<const AppIdentity> identity);

 private:
  DesktopDisplay(std::unique_ptr<X11Connection> connection, std::string why);

  std::unique_ptr<X11Connection> connection_;
  std::string why_;
};

}  // namespace quorvel
