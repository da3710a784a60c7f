#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/dictation/focused_element.h"
#include "app/dictation/live_text.h"
#include "app/support/task.h"

namespace quorvel {

class FocusProbe;
class FrontApp;

// Live text of one hands-free dictation: what was typed while the user spoke, and where it
// went, so that every later piece goes to the same app and text field or not at all.
// GUI thread only; the probes must outlive it.
class LiveSession {
 public:
  enum class Place { ok, otherApp, otherElement };

  // `element`: the focus when the recording was latched.
  LiveSession(std::string streamID, std::function<bool()> target, std::optional<FocusedElement> element,
              const FrontApp& frontApp, const FocusProbe& focus);

  // Whether the app that got the first piece is still in front and the field still focused.
  // An app that reports the field's accessible object only after the latch has it taken as
  // the field from then on.
  Place place();
  // True when the extra target check passes (or there is none) and the place is unchanged.
  bool onTarget();

  static const char* describe(Place place);

  const std::string streamID;
  const std::function<bool()> target;
  LiveText text;
  std::optional<Task<>> task;       // the poll in flight
  std::optional<std::int32_t> app;  // the process that got the first typed piece

 private:
  std::optional<FocusedElement> element_;
  const FrontApp& frontApp_;
  const FocusProbe& focus_;
};

}  // namespace quorvel
