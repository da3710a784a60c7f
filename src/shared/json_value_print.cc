// JSONValue::printed: the settings file's exact layouts, which nlohmann's dump() does not give
// (it writes `"key": value` and 5.0 for five).
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "platform/ipc/utf8.h"
#include "shared/json_value.h"

namespace quorvel {

// Writes into out_ during a recursive walk. depth counts the open containers, because entering an
// array or object adds one, so the root's members are at depth 1.
class JSONValue::Printer {
 public:
  explicit Printer(Layout layout) : pretty_(layout == Layout::pretty) {}

  Status print(const JSONValue& value, int depth) {
    switch (value.kind()) {
      case Kind::boolean: out_ += *value.boolValue() ? "true" : "false"; return Status::ok();
      case Kind::null: out_ += "null"; return Status::ok();
      case Kind::string: return printString(*value.stringValue());
      case Kind::number: return printNumber(std::get<Number>(value.value_));
      case Kind::array: return printArray(*value.arrayValue(), depth + 1);
      case Kind::object: return printObject(*value.objectValue(), depth + 1);
    }
    // Not reached for any of the six kinds. It exists so that every path returns a Status.
    return Status(StatusCode::internal, "unknown JSON kind");
  }

  std::string take() && { return std::move(out_); }

 private:
  Status printNumber(const Number& number) {
    // Kept literal text is written verbatim, bypassing both the finite check and formatNumber. A
    // 20-digit integer read from a file therefore comes back with all its digits.
    if (!number.text.empty()) {
      out_ += number.text;
    } else if (!std::isfinite(number.value)) {
      return Status(StatusCode::invalidArgument, "a number that is not finite has no JSON form");
    } else {
      out_ += formatNumber(number.value);
    }
    return Status::ok();
  }

  Status printString(std::string_view text) {
    // Bytes of 0x80 and above are copied unchanged below, which is why the whole string is
    // validated first.
    if (!ipc::isValidUtf8(text)) return Status(StatusCode::invalidArgument, "a string is not UTF-8");
    out_ += '"';
    for (char c : text) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
    return Status::ok();
  }

  Status printArray(const Array& array, int depth) {
    return printMembers(array, depth, '[', ']',
                        [&](const JSONValue& element) { return print(element, depth); });
  }

  Status printObject(const Object& object, int depth) {
    return printMembers(object, depth, '{', '}', [&](const Object::value_type& member) {
      // Keys go through printString, so they are escaped and checked for UTF-8 just like values.
      // The map's own order makes them ascend.
      QUORVEL_RETURN_IF_ERROR(printString(member.first));
      out_ += pretty_ ? " : " : ":";
      return print(member.second, depth);
    });
  }

  // One member per line at `depth`, the closing bracket back at the level above.
  template <typename Members, typename PrintMember>
  Status printMembers(const Members& members, int depth, char open, char close,
                      PrintMember printMember) {
    // The check comes before any output. With maxDepth 256, 256 nested arrays print, and a 257th
    // fails, matching parse's limit.
    QUORVEL_RETURN_IF_ERROR(checkDepth(depth));
    out_ += open;
    if (!members.empty()) {
      lineBreak(depth);
      // Counting down puts a comma and line break between members only, never after the last one.
      std::size_t remaining = members.size();
      for (const auto& member : members) {
        QUORVEL_RETURN_IF_ERROR(printMember(member));
        if (--remaining > 0) {
          out_ += ',';
          lineBreak(depth);
        }
      }
      // The closing bracket returns to the outer indentation. An empty container skips this block
      // and prints as [] or {}.
      lineBreak(depth - 1);
    }
    out_ += close;
    return Status::ok();
  }

  static Status checkDepth(int depth) {
    if (depth <= maxDepth) return Status::ok();
    return Status(StatusCode::invalidArgument,
                  fmt::format("nested deeper than {} levels", maxDepth));
  }

  // What goes before a member at `depth` (or the closing bracket at the level above).
  void lineBreak(int depth) {
    // Compact layout adds nothing here, so members follow the comma directly.
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth), ' ');
  }

  const bool pretty_;
  std::string out_;
};

Result<std::string> JSONValue::printed(Layout layout) const {
  Printer printer(layout);
  // Printing starts at depth 0, so a top-level scalar is unindented. On any error the partial
  // output is dropped and only the status is returned.
  QUORVEL_RETURN_IF_ERROR(printer.print(*this, 0));
  return std::move(printer).take();
}

}  // namespace quorvel
