/*
 * Parses requirement text into a tree of Nodes and evaluates that tree against CodeFacts. tokenize
 * turns the whole text into tokens, each tagged with its byte offset for error messages. A
 * recursive descent then consumes them: parseOr calls parseAnd, which calls parsePrimary, and
 * parseCertificate handles the certificate clauses. The finished tree becomes a shared const Node,
 * and evaluate walks it recursively.
 */
#include "platform/codesign/requirement.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "platform/codesign/certificate_fields.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha1.h"

namespace quorvel::codesign {

struct Requirement::Node {
  enum class Kind { never, always, identifier, anchor, extension, subjectOU, certificateHash, allOf, anyOf };
  Kind kind = Kind::never;
  std::string text;  // identifier, OID, OU or lowercase hex, by kind
  // Index into CodeFacts::certificates, 0 being the leaf; read only by the certificate kinds.
  std::size_t certificate = 0;
  // Operands of allOf and anyOf; parseList builds such a node only with two or more.
  std::vector<Node> children;
};

namespace {

using Node = Requirement::Node;
using Kind = Node::Kind;

// Bounds the parser's recursion and the work per evaluation.
constexpr std::size_t kMaxTextBytes = 16 * 1024;
// Counts only parentheses: and/or chains are parsed in a loop and add no depth, so at most 16
// parentheses nest.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxCertificateIndex = 15;

struct Token {
  enum class Type { end, word, string, hash, open, close, openBracket, closeBracket, equals };
  Type type = Type::end;
  std::string text;
  std::size_t offset = 0;
};

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Digits in two or more arcs joined by single dots: 1.2.840 passes; 1, .1, 1. and 1..2 fail.
bool isDottedOid(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos || text.find('.') == std::string_view::npos) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Node> parseAll() {
    // Checked before tokenizing, so the token list and all later work stay bounded by 16 KiB of
    // text.
    if (text_.size() > kMaxTextBytes) return error(0, "longer than " + std::to_string(kMaxTextBytes) + " bytes");
    QUORVEL_RETURN_IF_ERROR(tokenize());
    QUORVEL_ASSIGN_OR_RETURN(Node root, parseOr(0));
    // parseOr stops at the first token it cannot use, so anything left over, such as a stray ")",
    // is an error rather than ignored.
    if (peek().type != Token::Type::end) return error(peek().offset, "unexpected \"" + peek().text + "\"");
    return root;
  }

 private:
  static Status error(std::size_t offset, std::string_view reason) {
    return {StatusCode::invalidArgument,
            "invalid requirement at offset " + std::to_string(offset) + ": " + std::string(reason)};
  }

  Status tokenize() {
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '=') {
        const auto type = c == '(' ? Token::Type::open : c == ')' ? Token::Type::close
                        : c == '[' ? Token::Type::openBracket : c == ']' ? Token::Type::closeBracket
                                   : Token::Type::equals;
        tokens_.push_back({type, std::string(1, c), i});
        ++i;
      } else if (c == '"' || (c == 'H' && i + 1 < text_.size() && text_[i + 1] == '"')) {
        const std::size_t start = i;
        const bool hash = c == 'H';
        i += hash ? 2 : 1;
        // No escapes are allowed, so the next quote always ends the string and no string can hold
        // a quote.
        const std::size_t close = text_.find('"', i);
        if (close == std::string_view::npos) return error(start, "unterminated string");
        const std::string_view body = text_.substr(i, close - i);
        if (std::any_of(body.begin(), body.end(), [](char b) {
              return b == '\\' || static_cast<unsigned char>(b) < 0x20;
            })) {
          return error(start, "escapes and control characters are not allowed in strings");
        }
        tokens_.push_back({hash ? Token::Type::hash : Token::Type::string, std::string(body), start});
        i = close + 1;
      } else if (isWordChar(c)) {
        const std::size_t start = i;
        while (i < text_.size() && isWordChar(text_[i])) ++i;
        tokens_.push_back({Token::Type::word, std::string(text_.substr(start, i - start)), start});
      } else {
        return error(i, "unexpected character");
      }
    }
    tokens_.push_back({Token::Type::end, "end of text", text_.size()});
    return Status::ok();
  }

  const Token& peek() const { return tokens_[next_]; }
  // Never moves past the end token, so running off the text yields end again rather than an index
  // out of range.
  const Token& take() { return tokens_[next_ < tokens_.size() - 1 ? next_++ : next_]; }
  bool takeWord(std::string_view word) {
    if (peek().type != Token::Type::word || peek().text != word) return false;
    take();
    return true;
  }
  Status expectWord(std::string_view word) {
    if (takeWord(word)) return Status::ok();
    return error(peek().offset, "expected \"" + std::string(word) + "\"");
  }
  Result<std::string> expect(Token::Type type, std::string_view what) {
    if (peek().type != type) return error(peek().offset, "expected " + std::string(what));
    return take().text;
  }

  // The operands of or are and-lists, which makes and bind tighter: never and always or always
  // parses as anyOf(allOf(never, always), always).
  Result<Node> parseOr(int depth) {
    return parseList(depth, "or", Kind::anyOf, [this](int d) { return parseAnd(d); });
  }
  Result<Node> parseAnd(int depth) {
    return parseList(depth, "and", Kind::allOf, [this](int d) { return parsePrimary(d); });
  }

  template <typename Operand>
  Result<Node> parseList(int depth, std::string_view keyword, Kind kind, Operand operand) {
    QUORVEL_ASSIGN_OR_RETURN(Node first, operand(depth));
    // A lone operand is returned unwrapped, never as a one-child list.
    if (!(peek().type == Token::Type::word && peek().text == keyword)) return first;
    Node list{kind, {}, 0, {}};
    list.children.push_back(std::move(first));
    // Each keyword needs an operand after it, so a trailing "and" fails in the operand's parse.
    while (takeWord(keyword)) {
      QUORVEL_ASSIGN_OR_RETURN(Node item, operand(depth));
      list.children.push_back(std::move(item));
    }
    return list;
  }

  Result<Node> parsePrimary(int depth) {
    const Token& token = peek();
    if (token.type == Token::Type::open) {
      // Checked before the parenthesis is taken, so the error points at it.
      if (depth >= kMaxDepth) return error(token.offset, "nested too deeply");
      take();
      QUORVEL_ASSIGN_OR_RETURN(Node inner, parseOr(depth + 1));
      QUORVEL_RETURN_IF_ERROR(expect(Token::Type::close, "\")\""));
      return inner;
    }
    if (takeWord("never")) return Node{Kind::never, {}, 0, {}};
    if (takeWord("always")) return Node{Kind::always, {}, 0, {}};
    if (takeWord("identifier")) {
      QUORVEL_ASSIGN_OR_RETURN(std::string identifier, expect(Token::Type::string, "a quoted identifier"));
      return Node{Kind::identifier, std::move(identifier), 0, {}};
    }
    if (takeWord("anchor")) {
      QUORVEL_RETURN_IF_ERROR(expectWord("apple"));
      QUORVEL_RETURN_IF_ERROR(expectWord("generic"));
      return Node{Kind::anchor, {}, 0, {}};
    }
    if (takeWord("certificate")) return parseCertificate();
    return error(token.offset, "expected a clause, found \"" + token.text + "\"");
  }

  Result<Node> parseCertificate() {
    // A reference into tokens_, which no longer changes once tokenizing is done.
    const Token& ref = peek();
    std::size_t index = 0;
    if (!takeWord("leaf")) {
      // Allowing at most two digits keeps stoul from throwing. Indexes above kMaxCertificateIndex
      // are then refused, so certificate 16 fails while certificate 3 gives index 3; leaf keeps 0.
      const bool digits = ref.type == Token::Type::word && !ref.text.empty() && ref.text.size() <= 2 &&
                          std::all_of(ref.text.begin(), ref.text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || std::stoul(ref.text) > kMaxCertificateIndex) {
        return error(ref.offset, "expected \"leaf\" or a certificate number");
      }
      index = std::stoul(take().text);
    }
    // An equals sign right after the reference selects the hash form; otherwise a bracketed field
    // must follow.
    if (peek().type == Token::Type::equals) {
      take();
      const std::size_t offset = peek().offset;
      QUORVEL_ASSIGN_OR_RETURN(std::string hex, expect(Token::Type::hash, "H\"<SHA-1 hex>\""));
      const bool valid = hex.size() == 40 && std::all_of(hex.begin(), hex.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      });
      if (!valid) return error(offset, "a certificate hash is 40 hexadecimal digits");
      // Stored lowercase, as Node::text holds hex, whatever case the text used.
      std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      });
      return Node{Kind::certificateHash, std::move(hex), index, {}};
    }
    QUORVEL_RETURN_IF_ERROR(expect(Token::Type::openBracket, "\"[\" or \"=\""));
    const std::size_t offset = peek().offset;
    QUORVEL_ASSIGN_OR_RETURN(std::string field, expect(Token::Type::word, "a certificate field"));
    QUORVEL_RETURN_IF_ERROR(expect(Token::Type::closeBracket, "\"]\""));
    // Since isWordChar accepts dots, subject.OU and field.1.2.840 each arrive as one word token.
    if (field == "subject.OU") {
      QUORVEL_RETURN_IF_ERROR(expect(Token::Type::equals, "\"=\""));
      QUORVEL_ASSIGN_OR_RETURN(std::string unit, expect(Token::Type::string, "a quoted organisational unit"));
      return Node{Kind::subjectOU, std::move(unit), index, {}};
    }
    constexpr std::string_view kField = "field.";
    // field.1.2.840 becomes an extension clause with text 1.2.840; a field. prefix without a valid
    // dotted OID falls through to the error.
    if (field.starts_with(kField) && isDottedOid(std::string_view(field).substr(kField.size()))) {
      return Node{Kind::extension, field.substr(kField.size()), index, {}};
    }
    return error(offset, "unknown certificate field \"" + field + "\"");
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
};

std::string fingerprint(const std::string& der) {
  return toHex(sha1(std::as_bytes(std::span(der.data(), der.size()))));
}

bool evaluate(const Node& node, const CodeFacts& facts) {
  // A null certificate, for an index past those the facts hold, makes every certificate clause
  // false.
  const std::string* certificate =
      node.certificate < facts.certificates.size() ? &facts.certificates[node.certificate] : nullptr;
  switch (node.kind) {
    case Kind::never: return false;
    case Kind::always: return true;
    case Kind::identifier: return facts.identifier == node.text;
    case Kind::anchor: return facts.anchored;
    case Kind::extension: return certificate != nullptr && certificateHasExtension(*certificate, node.text);
    case Kind::subjectOU: return certificate != nullptr && certificateSubjectOU(*certificate) == node.text;
    case Kind::certificateHash: return certificate != nullptr && fingerprint(*certificate) == node.text;
    case Kind::allOf:
      // all_of and any_of stop at the first child that decides the result, so later children are
      // not evaluated.
      return std::all_of(node.children.begin(), node.children.end(),
                         [&](const Node& child) { return evaluate(child, facts); });
    case Kind::anyOf:
      return std::any_of(node.children.begin(), node.children.end(),
                         [&](const Node& child) { return evaluate(child, facts); });
  }
  // Reached only for a kind outside the cases above, which admits nobody.
  return false;
}

}  // namespace

Requirement::Requirement(std::string text, std::shared_ptr<const Node> root)
    : text_(std::move(text)), root_(std::move(root)) {}

Result<Requirement> Requirement::parse(std::string_view text) {
  QUORVEL_ASSIGN_OR_RETURN(Node root, Parser(text).parseAll());
  // The original text is kept verbatim for text(), and the tree is made const and shared, so
  // copies reuse it.
  return Requirement(std::string(text), std::make_shared<const Node>(std::move(root)));
}

bool Requirement::isSatisfiedBy(const CodeFacts& facts) const { return evaluate(*root_, facts); }

}  // namespace quorvel::codesign
