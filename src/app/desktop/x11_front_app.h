#pragma once

#include <memory>
#include <optional>

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "platform/desktop/atspi_focus.h"

namespace quorvel {

class TypingReceipt;
class X11Session;

// The app in front and its focused element, from the window that has the focus (and the
// accessible object the app in front reports on the accessibility bus, so two fields of one
// window differ; where it reports none, clicks into the window and Tab keys count as moving the
// focus inside it). One class for both seams: they read the same facts of the same window.
class X11FrontApp final : public FrontApp, public FocusProbe {
 public:
  // `session` must outlive the object; `accessibility` may be null: the X focus window only.
  X11FrontApp(X11Session& session, std::unique_ptr<AtspiFocus> accessibility);
  ~X11FrontApp() override;

  // Named by the session's identity.
  std::optional<std::string> identifier() const override;
  std::optional<std::int32_t> processID() const override;
  std::optional<std::string> windowClass() const override;
  std::optional<FocusedElement> current() const override;
  // What the field focused now shows it took of a text about to be typed; null where the app
  // in front reports no field.
  std::shared_ptr<TypingReceipt> watchTyping() const;

 private:
  // The accessible object focused, when it belongs to the app whose window has the focus.
  std::optional<AtspiFocus::Element> focusedField() const;

  X11Session& session_;
  std::unique_ptr<AtspiFocus> accessibility_;
};

}  // namespace quorvel
