/*
 * Joins texts with single spaces, skipping empty ones: "a", "", "b" gives "a b".
 */
#include "core/text_joiner.h"

namespace quorvel::TextJoiner {

std::string join(std::span<const std::string> texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

}  // namespace quorvel::TextJoiner
