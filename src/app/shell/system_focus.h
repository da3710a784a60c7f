#pragma once

#include <memory>

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "platform/x11/x11_focus_probe.h"

namespace quorvel {

class X11Connection;

class AppIdentity;
class AtspiFocus;

// The focused window of $DISPLAY, its app (by desktop-file ID) and its process, asked of the
// server on every call. The focused element is the accessible object the app in front reports
// on the accessibility bus, where it reports one (so two fields of one window differ), and the
// X focus window otherwise. GUI thread only.
class SystemFocus final : public FrontApp, public FocusProbe {
 public:
  // Follows the accessibility bus of the session bus, when the desktop has one.
  SystemFocus(X11Connection& connection, std::shared_ptr<const AppIdentity> identity);
  // `accessibility` may be null: the X focus window only.
  SystemFocus(X11Connection& connection, std::shared_ptr<const AppIdentity> identity,
              std::unique_ptr<AtspiFocus> accessibility);
  ~SystemFocus() override;

  std::optional<std::string> identifier() const override;
  std::optional<std::int32_t> processID() const override;
  std::optional<FocusedElement> current() const override;

 private:
  std::shared_ptr<const AppIdentity> identity_;
  std::unique_ptr<AtspiFocus> accessibility_;
  mutable X11FocusProbe probe_;
};

}  // namespace quorvel
