#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/codesign/code_facts.h"

namespace quorvel::codesign {

// A parsed code requirement. The language is exactly what Quorvel writes:
//   identifier "S"
//   anchor apple generic              (the chain verifies to a trust anchor of the build)
//   certificate leaf|N[field.OID]     (certificate N, the leaf being 0, has that extension)
//   certificate leaf|N[subject.OU] = "S"
//   certificate leaf|N = H"<40 hex>"  (SHA-1 of the certificate's DER)
//   never, always, parentheses, and, or (and binds tighter).
// Strings hold no quote and no backslash. Anything else fails to parse, and a requirement that
// does not parse admits nobody. Immutable; copies share the parsed tree.
class Requirement {
 public:
  // invalidArgument: "invalid requirement at offset <n>: <reason>".
  static Result<Requirement> parse(std::string_view text);

  // Fails closed: a fact that is missing or unreadable (no such certificate, a certificate that
  // does not parse) makes its clause false.
  bool isSatisfiedBy(const CodeFacts& facts) const;

  const std::string& text() const { return text_; }

  struct Node;  // opaque outside the parser

 private:
  Requirement(std::string text, std::shared_ptr<const Node> root);

  std::string text_;
  std::shared_ptr<const Node> root_;
};

}  // namespace quorvel::codesign
