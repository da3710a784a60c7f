#pragma once

#include <string>

namespace quorvel {

// The outcome of a call into the sound server: the step that failed and the server's error
// code (libpulse's PA_ERR_*), or success.
struct [[nodiscard]] PulseStatus {
  std::string step;  // empty on success
  int code = 0;

  static PulseStatus ok() { return {}; }
  bool isOk() const { return step.empty(); }
  // "<step>: <code> (<libpulse's text>)".
  std::string toString() const;
};

}  // namespace quorvel
