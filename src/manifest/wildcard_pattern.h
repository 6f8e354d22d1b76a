#pragma once
// A wildcard pattern over labels, compiled once: "*" any run of characters, "?" one character,
// "[abc]" / "[a-z]" / "[!abc]" a class, "\" escapes the next character. Matching is
// case-sensitive; a pattern without wildcards matches only its exact text.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zizo {

class WildcardPattern {
 public:
  static std::expected<WildcardPattern, std::string> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { kLiteral, kAny, kStar, kClass } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
  };
  bool token_matches(const Token& token, char c) const;
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace zizo
