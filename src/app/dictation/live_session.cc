#include "app/dictation/live_session.h"

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"

namespace quorvel {

LiveSession::LiveSession(std::string streamID, std::function<bool()> target,
                         std::optional<FocusedElement> element, const FrontApp& frontApp,
                         const FocusProbe& focus)
    : streamID(std::move(streamID)),
      target(std::move(target)),
      element(element),
      frontApp_(frontApp),
      focus_(focus) {}

LiveSession::Place LiveSession::place() const {
  if (app && frontApp_.processID() != app) return Place::otherApp;
  if (!element) return Place::ok;
  return focus_.current() == element ? Place::ok : Place::otherElement;
}

bool LiveSession::onTarget() const { return (!target || target()) && place() == Place::ok; }

const char* LiveSession::describe(Place place) {
  switch (place) {
    case Place::otherApp: return "another app is in front";
    case Place::otherElement: return "another element has the focus";
    case Place::ok: break;
  }
  return "the same field has the focus";
}

}  // namespace quorvel
