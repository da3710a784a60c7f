#pragma once

#include <memory>

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "platform/x11/x11_focus_probe.h"

namespace quorvel {

class AppIdentity;

// The focused window of $DISPLAY, its app (by desktop-file ID) and its process, asked of the
// server on every call. GUI thread only.
class SystemFocus final : public FrontApp, public FocusProbe {
 public:
  explicit SystemFocus(std::shared_ptr<const AppIdentity> identity);

  std::optional<std::string> identifier() const override;
  std::optional<std::int32_t> processID() const override;
  std::optional<FocusedElement> current() const override;

 private:
  std::shared_ptr<const AppIdentity> identity_;
  mutable X11FocusProbe probe_;
};

}  // namespace quorvel
