/*
 * Builds a double-quoted ExecStart value. Paths it cannot quote are refused first; the rest is
 * copied with each '%' doubled, so "/opt/a%b" becomes "\"/opt/a%%b\"".
 */
#include "platform/desktop/systemd_exec.h"

#include "platform/desktop/printable_utf8.h"

namespace quorvel {

Result<std::string> systemdExecStartValue(std::string_view executable) {
  if (executable.empty() || executable.front() != '/' || !isPrintableUtf8(executable) ||
      executable.find_first_of("\"'\\") != std::string_view::npos) {
    return Status(StatusCode::invalidArgument,
                  "\"" + std::string(executable) +
                      "\" cannot be written as ExecStart (relative, quote, backslash, control character or not UTF-8)");
  }
  std::string value = "\"";
  for (char c : executable) {
    if (c == '%') value += '%';
    value += c;
  }
  value += '"';
  return value;
}

}  // namespace quorvel
