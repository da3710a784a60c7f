/*
 * Converts between an argument list and a desktop entry's Exec value. desktopExecValue applies the
 * Exec quoting rules and then the key file's backslash escaping. desktopExecArguments undoes both:
 * first through unescapeDesktopValue, then by splitting on spaces and tabs while honouring quotes
 * and '%%' and dropping field codes that stand alone. A value that does not parse gives nullopt.
 */
#include "platform/desktop/desktop_exec.h"

#include "platform/desktop/printable_utf8.h"

namespace quorvel {
namespace {

// These characters force an argument into double quotes when it is written, and are refused
// outside quotes when it is read.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside quotes, each of these takes a backslash before it.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

Result<std::string> desktopExecValue(const std::vector<std::string>& argv) {
  if (argv.empty()) return Status(StatusCode::invalidArgument, "no command to write as Exec");
  std::string value;
  for (const std::string& arg : argv) {
    if (arg.empty() || !isPrintableUtf8(arg)) {
      return Status(StatusCode::invalidArgument,
                    "\"" + arg + "\" cannot be written in a desktop entry (empty, control character or not UTF-8)");
    }
    std::string quoted;
    const bool quote = arg.find_first_of(kReserved) != std::string::npos;
    if (quote) quoted += '"';
    for (char c : arg) {
      if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
      // '%' is doubled so it is never read as a field code; for example, 50% becomes 50%%.
      if (c == '%') quoted += '%';
      quoted += c;
    }
    if (quote) quoted += '"';
    if (!value.empty()) value += ' ';
    // The key file's own escaping comes on top of the quoting.
    for (char c : quoted) {
      // For example, the argument a"b is quoted as "a\"b", and this layer doubles the backslash to
      // "a\\"b".
      if (c == '\\') value += '\\';
      value += c;
    }
  }
  return value;
}

std::string unescapeDesktopValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone trailing backslash is copied as is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // Unknown escapes such as \; keep their backslash, so the Exec layer still sees them.
      default:
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

std::optional<std::vector<std::string>> desktopExecArguments(std::string_view value) {
  const std::string exec = unescapeDesktopValue(value);
  std::vector<std::string> args;
  std::string current;
  bool inWord = false;
  bool dropWord = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ' || c == '\t') {
      if (inWord && !dropWord) args.push_back(current);
      current.clear();
      inWord = dropWord = false;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= exec.size()) return std::nullopt;  // unterminated quote
        if (exec[i] == '"') break;
        if (exec[i] == '\\') {
          if (i + 1 >= exec.size() || kEscapedInQuotes.find(exec[i + 1]) == std::string_view::npos) {
            return std::nullopt;
          }
          ++i;
        } else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
          ++i;
        }
        current += exec[i];
      }
    } else if (c == '%') {
      inWord = true;
      if (i + 1 >= exec.size()) return std::nullopt;
      // Outside quotes, "%%" is a literal '%', and any other code, such as %f, adds nothing.
      if (exec[++i] == '%') {
        current += '%';
      } else if (current.empty()) {
        // For example, "app %U" gives {"app"} because the %U word is dropped, while "--file=%f"
        // keeps "--file=".
        dropWord = true;  // a field code standing alone
      }
    } else if (kReserved.find(c) != std::string_view::npos) {
      return std::nullopt;  // reserved characters must be quoted
    } else {
      inWord = true;
      current += c;
    }
  }
  if (inWord && !dropWord) args.push_back(current);
  // A value that is empty, or made only of field codes, names no program, so it counts as
  // unparsable.
  if (args.empty()) return std::nullopt;
  return args;
}

}  // namespace quorvel
