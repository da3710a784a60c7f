#pragma once

namespace quorvel {

// Whether an X server answers at $DISPLAY, checked with a plain connection before any toolkit
// that would abort without one.
bool xDisplayReachable();

}  // namespace quorvel
