/*
 * Checks whether a live session may keep typing by comparing the process pinned by the first piece
 * and the field focused at the latch with what the probes report now.
 */
#include "app/dictation/live_session.h"

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"

namespace quorvel {

LiveSession::LiveSession(std::string streamID, std::function<bool()> target,
                         std::optional<FocusedElement> element, const FrontApp& frontApp,
                         const FocusProbe& focus)
    : streamID(std::move(streamID)),
      target(std::move(target)),
      element_(element),
      frontApp_(frontApp),
      focus_(focus) {}

LiveSession::Place LiveSession::place() {
  // No process is pinned until a piece was typed, so until then only the field is compared.
  if (app && frontApp_.processID() != app) return Place::otherApp;
  if (!element_) return Place::ok;
  const auto now = focus_.current();
  if (!now || !element_->sameField(*now)) return Place::otherElement;
  if (!element_->accessible && now->accessible) element_ = now;
  return Place::ok;
}

bool LiveSession::onTarget() { return (!target || target()) && place() == Place::ok; }

const char* LiveSession::describe(Place place) {
  switch (place) {
    case Place::otherApp: return "another app is in front";
    case Place::otherElement: return "another element has the focus";
    case Place::ok: break;
  }
  // `ok` falls through the switch to this return.
  return "the same field has the focus";
}

}  // namespace quorvel
